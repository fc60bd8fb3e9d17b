#include "durable/crc32c.h"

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
    crc = TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^ TABLES[5][(low >> 16) & 0xFF] ^
          TABLES[4][low >> 24] ^ TABLES[3][high & 0xFF] ^ TABLES[2][(high >> 8) & 0xFF] ^
          TABLES[1][(high >> 16) & 0xFF] ^ TABLES[0][high >> 24];
    bytes += 8;
    length -= 8;
  }
  while (length-- > 0) crc = (crc >> 8) ^ TABLES[0][(crc ^ *bytes++) & 0xFF];
  return crc;
}

// The instruction takes three cycles but can start one each cycle: three
// stretches checksummed side by side, then joined, run about three times as
// fast as one. Joining needs the CRC of a stretch moved past the zeros of the
// next one, which is multiplication by x^(8 * length) modulo the polynomial.

// a * b modulo the polynomial, bit 31 standing for x^0 as in a reflected CRC.
constexpr uint32_t multiply_modulo(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (int power = 31; power >= 0; --power) {
    if ((a >> power) & 1) product ^= b;
    b = b & 1 ? (b >> 1) ^ CASTAGNOLI_REFLECTED : b >> 1;
  }
  return product;
}

constexpr uint32_t x_to_the_bytes(uint64_t length) {
  uint32_t result = 0x80000000u, square = 0x00800000u;  // x^0 and x^8
  for (; length > 0; length >>= 1) {
    if (length & 1) result = multiply_modulo(result, square);
    square = multiply_modulo(square, square);
  }
  return result;
}

// Moving a CRC past `LENGTH` zero bytes, a byte of it at a time.
template <uint64_t LENGTH>
struct ZeroSkip {
  std::array<std::array<uint32_t, 256>, 4> table{};
  constexpr ZeroSkip() {
    uint32_t factor = x_to_the_bytes(LENGTH);
    for (int k = 0; k < 4; ++k)
      for (uint32_t b = 0; b < 256; ++b) table[k][b] = multiply_modulo(b << (8 * k), factor);
  }
  uint32_t operator()(uint32_t crc) const {
    return table[0][crc & 0xFF] ^ table[1][(crc >> 8) & 0xFF] ^ table[2][(crc >> 16) & 0xFF] ^
           table[3][crc >> 24];
  }
};

#if defined(HAVE_CRC32C_INSTRUCTION)
// Large stretches side by side, then small ones, so that little is left to
// the single stretch at the end.
constexpr size_t LARGE_STRETCH = 4096, SMALL_STRETCH = 256;
constexpr ZeroSkip<LARGE_STRETCH> SKIP_LARGE;
constexpr ZeroSkip<SMALL_STRETCH> SKIP_SMALL;

template <size_t STRETCH, typename Skip>
__attribute__((target("sse4.2"))) uint64_t three_side_by_side(uint64_t crc, const uint8_t** bytes,
                                                              size_t* length, const Skip& skip) {
  while (*length >= 3 * STRETCH) {
    const uint8_t* first = *bytes;
    uint64_t a = crc, b = 0, c = 0;
    for (size_t i = 0; i < STRETCH; i += 8) {
      uint64_t wa, wb, wc;
      std::memcpy(&wa, first + i, 8);
      std::memcpy(&wb, first + STRETCH + i, 8);
      std::memcpy(&wc, first + 2 * STRETCH + i, 8);
      a = _mm_crc32_u64(a, wa);
      b = _mm_crc32_u64(b, wb);
      c = _mm_crc32_u64(c, wc);
    }
    crc = skip(skip(static_cast<uint32_t>(a)) ^ static_cast<uint32_t>(b)) ^ static_cast<uint32_t>(c);
    *bytes += 3 * STRETCH;
    *length -= 3 * STRETCH;
  }
  return crc;
}

__attribute__((target("sse4.2"))) uint32_t instruction_crc(uint32_t crc, const uint8_t* bytes,
                                                           size_t length) {
  uint64_t wide = three_side_by_side<LARGE_STRETCH>(crc, &bytes, &length, SKIP_LARGE);
  wide = three_side_by_side<SMALL_STRETCH>(wide, &bytes, &length, SKIP_SMALL);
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
  static const bool has = __builtin_cpu_supports("sse4.2");
  return has;
}
#endif

}  // namespace

uint32_t crc32c_by_table(uint32_t crc, const uint8_t* bytes, size_t length) {
  return ~table_crc(~crc, bytes, length);
}

uint32_t crc32c_continue(uint32_t crc, const uint8_t* bytes, size_t length) {
#if defined(HAVE_CRC32C_INSTRUCTION)
  if (has_instruction()) return ~instruction_crc(~crc, bytes, length);
#endif
  return crc32c_by_table(crc, bytes, length);
}
