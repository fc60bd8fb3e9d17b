#include "archive/file_list_scrambling.h"

#include <array>

#include "archive/archive_index.h"
#include "archive/list_generator.h"

namespace {

// The chain a += b, b += c (mod 256) repeats after 512 bytes, so the pass is a
// plain XOR with a table built at compile time.
constexpr unsigned CHAIN_PERIOD = 512;

constexpr std::array<uint8_t, CHAIN_PERIOD> make_chain() {
  std::array<uint8_t, CHAIN_PERIOD> chain{};
  uint8_t a = 0xC5, b = 0x83;
  const uint8_t c = 0x53;
  for (unsigned i = 0; i < CHAIN_PERIOD; ++i) {
    chain[i] = a;
    a = static_cast<uint8_t>(a + b);
    b = static_cast<uint8_t>(b + c);
  }
  return chain;
}

constexpr std::array<uint8_t, CHAIN_PERIOD> CHAIN = make_chain();

void xor_chain(uint32_t* position, uint8_t* bytes, size_t length) {
  size_t i = 0;
  // Up to the next period boundary, then whole periods, then the rest.
  for (; i < length && *position != 0; ++i) {
    bytes[i] ^= CHAIN[*position];
    *position = (*position + 1) % CHAIN_PERIOD;
  }
  for (; length - i >= CHAIN_PERIOD; i += CHAIN_PERIOD)
    for (unsigned k = 0; k < CHAIN_PERIOD; ++k) bytes[i + k] ^= CHAIN[k];
  for (; i < length; ++i) bytes[i] ^= CHAIN[(*position)++];
}

}  // namespace

FileListUnscrambler start_file_list_unscrambling(uint32_t list_length) {
  // Seeded with where the list ends: its length after the header.
  mt_init(list_length + ARCHIVE_HEADER_SIZE);
  return FileListUnscrambler{0};
}

void unscramble_next(FileListUnscrambler* state, uint8_t* bytes, size_t length) {
  mt_xor_low_bytes(bytes, length);
  xor_chain(&state->chain_position, bytes, length);
}

void unscramble_file_list(uint8_t* list, uint32_t length) {
  FileListUnscrambler state = start_file_list_unscrambling(length);
  unscramble_next(&state, list, length);
}
