#pragma once

#include <cstdint>
#include <cstdio>

// 64-bit seeks: entry offsets reach 4 GiB, beyond what a `long` holds on
// Windows.

/// Moves the stream to `position` from the file's start; false on failure.
bool seek_to(FILE* stream, uint64_t position);
/// Reads exactly `length` bytes at `position`; false when the file gives
/// fewer or the read fails.
bool read_exactly_at(FILE* stream, uint64_t position, uint8_t* bytes, size_t length);
/// Moves the stream to its end and gives the file's length there; false on failure.
bool stream_size(FILE* stream, uint64_t* size);
/// The length of the regular file open in `stream`, without moving it; false
/// for other kinds of file.
bool regular_file_size(FILE* stream, uint64_t* size);
