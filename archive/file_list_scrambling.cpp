#include "archive/file_list_scrambling.h"

#include "archive/list_generator.h"

namespace {

// The chain a += b, b += c (mod 256) repeats after 512 bytes, so one table
// precomputed per call turns the pass into a plain XOR loop.
constexpr unsigned CHAIN_PERIOD = 512;

void xor_chain(uint8_t* list, uint32_t length) {
  uint8_t chain[CHAIN_PERIOD];
  uint8_t a = 0xC5, b = 0x83;
  const uint8_t c = 0x53;
  for (unsigned i = 0; i < CHAIN_PERIOD; ++i) {
    chain[i] = a;
    a = static_cast<uint8_t>(a + b);
    b = static_cast<uint8_t>(b + c);
  }
  uint32_t i = 0;
  for (; length - i >= CHAIN_PERIOD; i += CHAIN_PERIOD)
    for (unsigned k = 0; k < CHAIN_PERIOD; ++k) list[i + k] ^= chain[k];
  for (unsigned k = 0; i < length; ++i, ++k) list[i] ^= chain[k];
}

}  // namespace

void unscramble_file_list(uint8_t* list, uint32_t length) {
  mt_init(length + 6u);
  mt_xor_low_bytes(list, length);
  xor_chain(list, length);
}
