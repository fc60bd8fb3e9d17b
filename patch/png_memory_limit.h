#pragma once

#include <png.h>

#include <cstddef>
#include <cstdint>

// libpng sizes the buffer for an ancillary chunk by the length the file
// announces, and zeroes it, so a source of a few bytes can claim 2 GiB. And
// when such a buffer is refused with a null pointer, some chunk handlers
// return without skipping the chunk's data, so the reader goes on parsing
// that data as chunks: a different picture may come out. So a request is
// never answered with null once the jump point is set: one larger than both
// this floor and the whole source file (which no chunk of the file can need)
// raises a libpng error, and so does a real shortage of memory.
constexpr size_t MIN_LIBPNG_ALLOCATION_LIMIT = size_t{8} << 20;

// The read structure's memory pointer.
struct PngMemoryPolicy {
  uint64_t source_size;  // bytes in the source file
  bool jump_point_set;   // before it, a failure can only be a null result
};

/// Allocator for png_create_read_struct_2 under the rule above.
png_voidp limited_png_malloc(png_structp png, png_alloc_size_t size);
/// The matching release.
void free_png_memory(png_structp png, png_voidp memory);
