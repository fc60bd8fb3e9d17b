#pragma once

#include <png.h>

#include <cstddef>

// libpng sizes the buffer for an ancillary chunk by the length the file
// announces, and zeroes it, so a source of a few bytes can claim 2 GiB. No
// buffer libpng needs for a 4096-pixel-wide source comes near this; a chunk
// larger than it is skipped as one libpng has no memory for.
constexpr size_t MAX_LIBPNG_ALLOCATION = size_t{8} << 20;

png_voidp limited_png_malloc(png_structp png, png_alloc_size_t size);
void free_png_memory(png_structp png, png_voidp memory);
