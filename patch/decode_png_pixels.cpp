#include "patch/decode_png_pixels.h"

#include <csetjmp>
#include <new>

#include "patch/read_png_data.h"

namespace {

// Runs under the jump point: libpng may leave it at any call by longjmp, so
// it holds nothing that needs a destructor and keeps its results in *read.
PngDecodeResult read_png_pixels(PngRead* read, uint64_t block_capacity) {
  png_structp png = read->png;
  png_infop info = read->info;
  png_set_sig_bytes(png, 8);
  png_set_user_limits(png, MAX_SOURCE_DIMENSION, MAX_SOURCE_DIMENSION);
  png_set_read_fn(png, read->source, read_png_data);
  png_set_bgr(png);
  png_read_info(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  // The source's own channel count: grey, palette and RGB sources are refused
  // rather than expanded.
  if (png_get_channels(png, info) != 4) return PngDecodeResult::NotFourChannels;

  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  uint64_t row_bytes = uint64_t{width} * 4;
  if (png_get_rowbytes(png, info) != row_bytes) return PngDecodeResult::NotFourChannels;
  if (row_bytes * height > block_capacity) return PngDecodeResult::TooLarge;

  read->pixels = new (std::nothrow) uint8_t[row_bytes * height];
  read->rows = new (std::nothrow) png_bytep[height];
  if (read->pixels == nullptr || read->rows == nullptr) return PngDecodeResult::NoStorage;
  for (png_uint_32 r = 0; r < height; ++r) read->rows[r] = read->pixels + r * row_bytes;

  png_read_image(png, read->rows);
  png_read_end(png, nullptr);
  read->width = width;
  read->height = height;
  return PngDecodeResult::Decoded;
}

}  // namespace

void release_png_read(PngRead* read) {
  if (read->png != nullptr) png_destroy_read_struct(&read->png, &read->info, nullptr);
  delete[] read->rows;
  delete[] read->pixels;
  if (read->source != nullptr) std::fclose(read->source);
  *read = PngRead{};
}

PngDecodeResult decode_png_pixels(PngRead* read, uint64_t block_capacity) {
  if (setjmp(png_jmpbuf(read->png))) return PngDecodeResult::LibpngError;
  return read_png_pixels(read, block_capacity);
}
