#pragma once

#include <cstdint>

// The archive's and the undo file's integers are little-endian.

/// The 16-bit number stored at `p`.
inline uint16_t read_le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

/// The 32-bit number stored at `p`.
inline uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

/// The 64-bit number stored at `p`.
inline uint64_t read_le64(const uint8_t* p) {
  return read_le32(p) | uint64_t{read_le32(p + 4)} << 32;
}

/// Stores `value` at `p`.
inline void write_le32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

/// Stores `value` at `p`.
inline void write_le64(uint8_t* p, uint64_t value) {
  write_le32(p, static_cast<uint32_t>(value));
  write_le32(p + 4, static_cast<uint32_t>(value >> 32));
}
