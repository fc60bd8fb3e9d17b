#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>

constexpr uint32_t MAX_SOURCE_DIMENSION = 4096;

// Everything one decode needs. The caller owns it and releases it (see
// release_png_read); the decoder only fills it in, so nothing is lost when
// libpng jumps back out of the middle of a read.
struct PngRead {
  FILE* source;  // positioned after the 8 signature bytes
  png_structp png;
  png_infop info;
  uint8_t* pixels;  // width * height * 4 bytes, blue-green-red-alpha
  png_bytep* rows;
  uint32_t width;
  uint32_t height;
};

void release_png_read(PngRead* read);

enum class PngDecodeResult {
  Decoded,
  LibpngError,      // libpng has printed its error line
  NotFourChannels,  // only truecolour with alpha is accepted
  TooLarge,         // the pixel block would exceed `block_capacity` bytes
  NoStorage,
};

// Reads the header and, when the source is 8- or 16-bit RGBA whose pixel
// block fits in `block_capacity` bytes, the whole image through IEND.
PngDecodeResult decode_png_pixels(PngRead* read, uint64_t block_capacity);
