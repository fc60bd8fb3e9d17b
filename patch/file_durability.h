#pragma once

#include <cstdint>
#include <cstdio>

/// Flushes the stream and has the system put its bytes on the disk; false
/// when either fails.
bool flush_to_disk(FILE* stream);

/// Puts the folder's own entries (a file just created in it) on the disk;
/// false on failure. Windows keeps them with the file, so there it does nothing.
bool flush_folder_to_disk(const char* folder);

/// Cuts the stream's file to `length` bytes; false on failure.
bool truncate_stream(FILE* stream, uint64_t length);
