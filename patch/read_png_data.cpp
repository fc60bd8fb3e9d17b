#include "patch/read_png_data.h"

#include <cstdio>

void read_png_data(png_structp png, png_bytep data, size_t length) {
  FILE* source = static_cast<FILE*>(png_get_io_ptr(png));
  // A request for nothing counts as a block that did not arrive.
  if (length == 0 || std::fread(data, 1, length, source) != length) png_error(png, "Read error.");
}

void ignore_png_warning(png_structp, png_const_charp) {}
