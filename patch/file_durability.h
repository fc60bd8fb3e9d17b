#pragma once

#include <cstdint>
#include <cstdio>

/// Flushes the stream and has the system put its bytes on the disk; false
/// when either fails.
bool flush_to_disk(FILE* stream);

/// Cuts the stream's file to `length` bytes; false on failure.
bool truncate_stream(FILE* stream, uint64_t length);
