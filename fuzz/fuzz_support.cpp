/*
 * Gives a fuzzing process one scratch folder and keeps the files that captured output passes
 * through inside it; a failed check aborts the process.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "support/files.h"
#include "support/stdout_redirect.h"

const std::string& fuzz_folder() {
  // Made on the first call and kept until exit, so the reference stays good between inputs.
  static TempFolder folder;
  return folder.path;
}

void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
  write_file(path, std::vector<uint8_t>(data, data + size));
}

std::string capture_fuzzed_stdout(void (*action)(void*), void* context) {
  static const std::string capture_path = fuzz_folder() + "/stdout";
  return capture_stdout(action, context, capture_path);
}

std::string capture_fuzzed_output(void (*action)(void*), void* context, std::string* error) {
  // The same file as capture_fuzzed_stdout uses, so neither capture may run inside the other.
  static const std::string capture_path = fuzz_folder() + "/stdout";
  static const std::string error_path = fuzz_folder() + "/stderr";
  return capture_stdout(action, context, capture_path, error_path, error);
}

void fuzz_fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
