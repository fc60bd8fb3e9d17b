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

/// Whole rows of a `width`-pixel picture of `height` rows that would still
/// fit in the `room` bytes after the header: one or more, and the picture is
/// smaller than the space it replaces (or the entry holds bytes after it).
constexpr uint64_t spare_rows(uint32_t width, uint32_t height, uint64_t room) {
  uint64_t fills = pixel_block_size(width, height);
  return width == 0 || fills >= room ? 0 : (room - fills) / (uint64_t{width} * BYTES_PER_PIXEL);
}
static_assert(spare_rows(2, 3, 2 * 3 * 4 + 7) == 0, "fewer spare bytes than a row are no row");
static_assert(spare_rows(2, 3, 2 * 4 * 4) == 1, "a row's bytes spare are a row");

/// The stretch of an entry of `size` bytes that any run may change: from its
/// first byte up to the most a source can write into it.
constexpr uint32_t changeable_stretch(uint32_t size) {
  return uint64_t{size} > PIXEL_BLOCK_OFFSET + MAX_PIXEL_BLOCK_SIZE
             ? static_cast<uint32_t>(PIXEL_BLOCK_OFFSET + MAX_PIXEL_BLOCK_SIZE)
             : size;
}
static_assert(changeable_stretch(5) == 5, "an entry shorter than its header does not wrap");
