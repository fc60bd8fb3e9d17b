#pragma once

#include <cstdint>

// A target entry is a cv2 image: a 17-byte header, then the pixel block,
// one row after another, four bytes per pixel.

constexpr uint32_t PIXEL_BLOCK_OFFSET = 17;
constexpr uint32_t BYTES_PER_PIXEL = 4;  // blue, green, red, alpha
// The widest and tallest source that is decoded.
constexpr uint32_t MAX_SOURCE_DIMENSION = 4096;
constexpr uint64_t MAX_PIXEL_BLOCK_SIZE =
    uint64_t{MAX_SOURCE_DIMENSION} * MAX_SOURCE_DIMENSION * BYTES_PER_PIXEL;

/// Bytes of the pixel block of a picture of this size.
constexpr uint64_t pixel_block_size(uint32_t width, uint32_t height) {
  return uint64_t{width} * height * BYTES_PER_PIXEL;
}

/// Bytes after the header of an entry of `size` bytes: the most a source may fill.
constexpr uint32_t room_after_header(uint32_t size) {
  return size < PIXEL_BLOCK_OFFSET ? 0 : size - PIXEL_BLOCK_OFFSET;
}

/// The stretch of an entry of `size` bytes that any run may change: from its
/// first byte up to the most a source can write into it.
constexpr uint32_t changeable_stretch(uint32_t size) {
  return uint64_t{size} > PIXEL_BLOCK_OFFSET + MAX_PIXEL_BLOCK_SIZE
             ? static_cast<uint32_t>(PIXEL_BLOCK_OFFSET + MAX_PIXEL_BLOCK_SIZE)
             : size;
}
static_assert(changeable_stretch(5) == 5, "an entry shorter than its header does not wrap");
