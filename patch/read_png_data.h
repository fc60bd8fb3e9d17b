#pragma once

#include <png.h>

// libpng read callback over the FILE* set as the read structure's I/O
// pointer: each request arrives whole or raises "Read error.".
void read_png_data(png_structp png, png_bytep data, size_t length);

// Warning callback: the patcher shows no libpng warnings.
void ignore_png_warning(png_structp png, png_const_charp message);
