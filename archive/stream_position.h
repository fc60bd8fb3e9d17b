#pragma once

#include <cstdint>
#include <cstdio>

// 64-bit seeks: entry offsets reach 4 GiB, beyond what a `long` holds on
// Windows. Both return false on failure.
bool seek_to(FILE* stream, uint64_t position);
// Moves the stream to its end and reports the length there.
bool stream_size(FILE* stream, uint64_t* size);
