#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A private folder for one fuzzing process, made on first use.
const std::string& fuzz_folder();

void write_bytes(const std::string& path, const uint8_t* data, size_t size);

// Runs `action` with standard output sent to a file in the fuzz folder and
// gives what it printed.
std::string capture_fuzzed_stdout(void (*action)(void*), void* context);
// The same, standard error too: what was printed there goes to `*error`.
std::string capture_fuzzed_output(void (*action)(void*), void* context, std::string* error);

// Stops the process with a message libFuzzer will keep with the input.
[[noreturn]] void fuzz_fail(const char* what);
