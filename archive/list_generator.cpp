/*
 * Keeps one shared block of 624 state words and a read position in it. Seeding fills and twists
 * the block, outputs are tempered copies of its words, and a used-up block is twisted again on the
 * next demand. Interleaved users would take outputs from each other, so one list must be finished
 * before another is seeded.
 */
#include "archive/list_generator.h"

namespace {

constexpr unsigned MT_N = 624;
constexpr unsigned MT_M = 397;
constexpr uint32_t MT_MATRIX = 0x9908B0DFu;
constexpr uint32_t MT_UPPER = 0x80000000u;
constexpr uint32_t MT_LOWER = 0x7FFFFFFFu;

uint32_t mt_state[MT_N];
unsigned mt_position = MT_N;

inline uint32_t twist_word(uint32_t word, uint32_t neighbour, uint32_t partner) {
  uint32_t y = (word & MT_UPPER) | (neighbour & MT_LOWER);
  // The subtraction gives all ones for an odd y and zero for an even one, applying the matrix
  // without a branch.
  return partner ^ (y >> 1) ^ ((0u - (y & 1u)) & MT_MATRIX);
}

inline uint32_t temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

void ensure_ready() {
  if (mt_position >= MT_N) mt_twist();
}

}  // namespace

void mt_init(uint32_t seed) {
  mt_state[0] = seed;
  for (unsigned i = 1; i < MT_N; ++i) {
    uint32_t previous = mt_state[i - 1];
    mt_state[i] = 1812433253u * (previous ^ (previous >> 30)) + i;
  }
  mt_twist();
}

void mt_twist() {
  // Three ranges instead of a modulo per word, so the loops stay simple.
  unsigned i = 0;
  // Words 0 to 226 pair with words 397 to 623, which are still old.
  for (; i < MT_N - MT_M; ++i)
    mt_state[i] = twist_word(mt_state[i], mt_state[i + 1], mt_state[i + MT_M]);
  // From word 227 on, the partner is 227 places back and already regenerated, so the words must go
  // in ascending order.
  for (; i < MT_N - 1; ++i)
    mt_state[i] = twist_word(mt_state[i], mt_state[i + 1], mt_state[i + MT_M - MT_N]);
  mt_state[MT_N - 1] = twist_word(mt_state[MT_N - 1], mt_state[0], mt_state[MT_M - 1]);
  mt_position = 0;
}

uint32_t mt_next() {
  ensure_ready();
  return temper(mt_state[mt_position++]);
}

void mt_xor_low_bytes(uint8_t* buf, size_t len) {
  while (len > 0) {
    ensure_ready();
    // With position 600 and len 100, this round takes 24 bytes, and the next twists and takes 76.
    size_t take = MT_N - mt_position;
    if (take > len) take = len;
    const uint32_t* words = mt_state + mt_position;
    for (size_t k = 0; k < take; ++k) buf[k] ^= static_cast<uint8_t>(temper(words[k]));
    mt_position += static_cast<unsigned>(take);
    buf += take;
    len -= take;
  }
}
