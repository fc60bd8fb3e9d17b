/*
 * Supplies libpng's memory under a size limit taken from the policy, and reports a refusal by a
 * libpng error once a jump point exists, by null before that.
 */
#include "patch/png_memory_limit.h"

#include <cstdlib>

png_voidp limited_png_malloc(png_structp png, png_alloc_size_t size) {
  const PngMemoryPolicy* policy = static_cast<const PngMemoryPolicy*>(png_get_mem_ptr(png));
  bool can_raise = policy != nullptr && policy->jump_point_set;
  uint64_t limit = MIN_LIBPNG_ALLOCATION_LIMIT;
  // A 3 MiB source keeps the 8 MiB floor, while a 20 MiB source raises the limit to 20 MiB.
  if (policy != nullptr && policy->source_size > limit) limit = policy->source_size;
  if (size > limit) {
    if (can_raise) png_chunk_error(png, "larger than the whole file");
    return nullptr;
  }
  // malloc(0) may give null, which would read as a shortage, so an empty request asks for one
  // byte.
  png_voidp memory = std::malloc(size == 0 ? 1 : size);  // null only when memory ran out
  if (memory == nullptr && can_raise) png_error(png, "Out of memory");
  return memory;
}

void free_png_memory(png_structp, png_voidp memory) { std::free(memory); }
