#include "durable/crc32.h"

#include <zlib.h>

#include "durable/crc32_folding.h"

uint32_t crc32_start() { return static_cast<uint32_t>(crc32(0, nullptr, 0)); }

uint32_t crc32_continue(uint32_t crc, const uint8_t* bytes, size_t length) {
  return crc32_by_folding(crc, bytes, length);
}

uint32_t crc32_continue_xored(uint32_t crc, const uint8_t* bytes, size_t length, uint8_t key) {
  return crc32_by_folding(crc, bytes, length, key);
}

uint32_t crc32_join(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  // A stretch is at most 64 MiB and 17 bytes: a z_off_t holds it everywhere.
  return static_cast<uint32_t>(crc32_combine(crc_a, crc_b, static_cast<z_off_t>(length_b)));
}
