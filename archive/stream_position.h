#pragma once

#include <cstdint>
#include <cstdio>

// 64-bit seeks: entry offsets reach 4 GiB, beyond what a `long` holds on
// Windows.

/// Moves the stream to `position` from the file's start; false on failure.
bool seek_to(FILE* stream, uint64_t position);
enum class ReadAt {
  Whole,   // every byte asked for
  Short,   // the file ends first
  Failed,  // the system refused the read: errno says why
};
/// Reads `length` bytes at `position`. Where the stream stands afterwards is
/// not said: on POSIX it is one call that leaves the stream as it was, where
/// a seek and a read would be two.
ReadAt read_at(FILE* stream, uint64_t position, uint8_t* bytes, size_t length);
/// Whether `length` bytes at `position` were read whole (read_at).
bool read_exactly_at(FILE* stream, uint64_t position, uint8_t* bytes, size_t length);
/// Moves the stream to its end and gives the file's length there; false on failure.
bool stream_size(FILE* stream, uint64_t* size);
/// The length of the regular file open in `stream`, without moving it; false
/// for other kinds of file.
bool regular_file_size(FILE* stream, uint64_t* size);
