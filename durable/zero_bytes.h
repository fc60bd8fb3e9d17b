#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/// Whether all `length` bytes are zero: padding that must be, or what a file
/// system gives back for data it lost.
inline bool all_zero(const uint8_t* bytes, size_t length) {
  static const uint8_t ZEROS[256] = {};
  for (; length >= sizeof ZEROS; bytes += sizeof ZEROS, length -= sizeof ZEROS)
    if (std::memcmp(bytes, ZEROS, sizeof ZEROS) != 0) return false;
  return std::memcmp(bytes, ZEROS, length) == 0;
}
