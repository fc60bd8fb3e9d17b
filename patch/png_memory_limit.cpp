#include "patch/png_memory_limit.h"

#include <cstdlib>

png_voidp limited_png_malloc(png_structp, png_alloc_size_t size) {
  return size <= MAX_LIBPNG_ALLOCATION ? std::malloc(size) : nullptr;
}

void free_png_memory(png_structp, png_voidp memory) { std::free(memory); }
