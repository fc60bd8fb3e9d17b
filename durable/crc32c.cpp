#include "durable/crc32c.h"

#include <array>

namespace {

constexpr uint32_t CASTAGNOLI_REFLECTED = 0x82F63B78u;

// table[b] is the CRC of byte b, reflected as the records hold it.
constexpr std::array<uint32_t, 256> make_table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ CASTAGNOLI_REFLECTED : crc >> 1;
    table[b] = crc;
  }
  return table;
}

constexpr std::array<uint32_t, 256> TABLE = make_table();

}  // namespace

uint32_t crc32c_continue(uint32_t crc, const uint8_t* bytes, size_t length) {
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) crc = (crc >> 8) ^ TABLE[(crc ^ bytes[i]) & 0xFF];
  return ~crc;
}
