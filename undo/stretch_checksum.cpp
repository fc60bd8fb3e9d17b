/*
 * Computes CRC-32C, by the processor's SSE4.2 instruction where build and machine have it and by
 * lookup tables otherwise; both paths give the same value. The inner functions work on the raw
 * register, which the two public ones invert on the way in and out. The tables are compile-time
 * constants, so calls need no set-up.
 */
#include "undo/stretch_checksum.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(_M_X64)
#include <nmmintrin.h>
#define HAVE_CRC32C_INSTRUCTION 1
#endif

namespace {

constexpr uint32_t CASTAGNOLI_REFLECTED = 0x82F63B78u;

// Slicing by eight: table[k][b] is the CRC of byte b followed by k zeros.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables tables{};
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    // Low bit first: 0x80 shifts down to 1 in seven steps, and the eighth gives 0x82F63B78.
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ CASTAGNOLI_REFLECTED : crc >> 1;
    tables[0][b] = crc;
  }
  for (int k = 1; k < 8; ++k)
    for (uint32_t b = 0; b < 256; ++b)
      tables[k][b] = (tables[k - 1][b] >> 8) ^ tables[0][tables[k - 1][b] & 0xFF];
  return tables;
}

constexpr Tables TABLES = make_tables();

uint32_t table_crc(uint32_t crc, const uint8_t* bytes, size_t length) {
  while (length >= 8) {
    uint32_t low, high;
    std::memcpy(&low, bytes, 4);
    std::memcpy(&high, bytes + 4, 4);
    low ^= crc;  // little-endian words, as on every platform the program runs on
    // The first byte has seven more after it in this step, hence table 7; the last has none, hence
    // table 0.
    crc = TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^ TABLES[5][(low >> 16) & 0xFF] ^
          TABLES[4][low >> 24] ^ TABLES[3][high & 0xFF] ^ TABLES[2][(high >> 8) & 0xFF] ^
          TABLES[1][(high >> 16) & 0xFF] ^ TABLES[0][high >> 24];
    bytes += 8;
    length -= 8;
  }
  while (length-- > 0) crc = (crc >> 8) ^ TABLES[0][(crc ^ *bytes++) & 0xFF];
  return crc;
}

#if defined(HAVE_CRC32C_INSTRUCTION)
__attribute__((target("sse4.2"))) uint32_t instruction_crc(uint32_t crc, const uint8_t* bytes,
                                                           size_t length) {
  uint64_t wide = crc;
  while (length >= 8) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    wide = _mm_crc32_u64(wide, word);
    bytes += 8;
    length -= 8;
  }
  uint32_t narrow = static_cast<uint32_t>(wide);
  while (length-- > 0) narrow = _mm_crc32_u8(narrow, *bytes++);
  return narrow;
}

bool has_instruction() {
  // Asked once, and before instruction_crc, which would fault on a processor without SSE4.2.
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

uint32_t crc32c_by_table(uint32_t crc, const uint8_t* bytes, size_t length) {
  // The next call's inversion undoes this one's, so a sum continued over pieces equals that of the
  // whole.
  return ~table_crc(~crc, bytes, length);
}

uint32_t crc32c_continue(uint32_t crc, const uint8_t* bytes, size_t length) {
#if defined(HAVE_CRC32C_INSTRUCTION)
  if (has_instruction()) return ~instruction_crc(~crc, bytes, length);
#endif
  return crc32c_by_table(crc, bytes, length);
}
