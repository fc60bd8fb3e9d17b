/*
 * Derives key bytes and applies them: offset 0x100 gives 0x80 | 0x23 = 0xA3.
 */
#include "archive/entry_scrambling.h"

uint8_t entry_key(uint32_t offset) {
  return static_cast<uint8_t>((offset >> 1) | 0x23u);
}

void xor_buffer(uint8_t* buf, uint8_t key, uint32_t len) {
  for (uint32_t i = 0; i < len; ++i) buf[i] ^= key;
}
