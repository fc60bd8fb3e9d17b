#include "durable/crc32_folding.h"

#include <zlib.h>

#if defined(__x86_64__) || defined(_M_X64)
#include <immintrin.h>
#define HAVE_CARRYLESS_MULTIPLY 1
#endif

namespace {

// zlib's own, which takes at most 4 GiB - 1 bytes a call.
uint32_t zlib_crc32(uint32_t crc, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    size_t take = length > (size_t{1} << 30) ? (size_t{1} << 30) : length;
    crc = static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(take)));
    bytes += take;
    length -= take;
  }
  return crc;
}

// zlib's, over the bytes XOR `key`, a small copy at a time.
uint32_t xored_zlib_crc32(uint32_t crc, const uint8_t* bytes, size_t length, uint8_t key) {
  if (key == 0) return zlib_crc32(crc, bytes, length);
  uint8_t copy[256];
  while (length > 0) {
    size_t take = length < sizeof copy ? length : sizeof copy;
    for (size_t i = 0; i < take; ++i) copy[i] = bytes[i] ^ key;
    crc = zlib_crc32(crc, copy, take);
    bytes += take;
    length -= take;
  }
  return crc;
}

#if defined(HAVE_CARRYLESS_MULTIPLY)
// Sixteen bytes, read as a polynomial A whose first bit is its highest term,
// stand for A x^s some s bits further on. Modulo the polynomial that is A's
// first half times (x^(s+64) mod P) plus its second half times (x^s mod P):
// two carry-less products of no more than 96 bits, added to the sixteen bytes
// found there. The sum keeps the remainder, so the CRC of the whole is the
// CRC of what is left folded at the end.

// x^power modulo the polynomial, in its plain order (bit k for x^k).
constexpr uint64_t x_to_the(unsigned power) {
  uint64_t value = 1;
  for (unsigned p = 0; p < power; ++p) {
    value <<= 1;
    if (value & (uint64_t{1} << 32)) value ^= 0x104C11DB7u;
  }
  return value;
}

constexpr uint64_t reversed(uint64_t value) {
  uint64_t result = 0;
  for (int bit = 0; bit < 64; ++bit)
    if (value & (uint64_t{1} << bit)) result |= uint64_t{1} << (63 - bit);
  return result;
}

// The factor for a move of `bits`, as the instruction multiplies reflected
// halves: a product of reflected values comes out one place short, so the
// factor is x^(bits - 1).
constexpr uint64_t factor(unsigned bits) { return reversed(x_to_the(bits - 1)); }

// Four sixteen-byte lanes move 512 bits at a time; one lane moves 128.
constexpr uint64_t FOUR_LANES_FIRST = factor(512 + 64), FOUR_LANES_SECOND = factor(512);
constexpr uint64_t ONE_LANE_FIRST = factor(128 + 64), ONE_LANE_SECOND = factor(128);

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i factors,
                                                           __m128i next) {
  __m128i first = _mm_clmulepi64_si128(lane, factors, 0x00);
  __m128i second = _mm_clmulepi64_si128(lane, factors, 0x11);
  return _mm_xor_si128(_mm_xor_si128(first, second), next);
}

// Sixteen bytes, each XOR the key in every lane of `key`.
__attribute__((target("pclmul,sse2"))) inline __m128i load(const uint8_t* bytes, __m128i key) {
  return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), key);
}

// Sixteen bytes folded to the last lane and what is left after them, to
// zlib's convention.
__attribute__((target("pclmul,sse2"))) uint32_t finish_lanes(__m128i lane, const uint8_t* bytes,
                                                             size_t length, uint8_t xor_key) {
  const __m128i key = _mm_set1_epi8(static_cast<char>(xor_key));
  const __m128i one = _mm_set_epi64x(static_cast<long long>(ONE_LANE_SECOND),
                                     static_cast<long long>(ONE_LANE_FIRST));
  for (; length >= 16; bytes += 16, length -= 16) lane = fold(lane, one, load(bytes, key));
  // What is left is a message of sixteen bytes whose register starts at
  // zero (zlib's ~0); zlib does those and the rest.
  uint8_t last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), lane);
  return xored_zlib_crc32(zlib_crc32(0xFFFFFFFFu, last, sizeof last), bytes, length, xor_key);
}

// At least 64 bytes, `crc` in zlib's convention.
__attribute__((target("pclmul,sse2"))) uint32_t folded_crc32(uint32_t crc, const uint8_t* bytes,
                                                             size_t length, uint8_t xor_key) {
  const __m128i key = _mm_set1_epi8(static_cast<char>(xor_key));
  const __m128i four = _mm_set_epi64x(static_cast<long long>(FOUR_LANES_SECOND),
                                      static_cast<long long>(FOUR_LANES_FIRST));
  const __m128i one = _mm_set_epi64x(static_cast<long long>(ONE_LANE_SECOND),
                                     static_cast<long long>(ONE_LANE_FIRST));
  // The register so far (zlib keeps it inverted) is the same as its bits
  // added to the first ones.
  __m128i a = _mm_xor_si128(load(bytes, key), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i b = load(bytes + 16, key), c = load(bytes + 32, key), d = load(bytes + 48, key);
  bytes += 64;
  length -= 64;
  for (; length >= 64; bytes += 64, length -= 64) {
    a = fold(a, four, load(bytes, key));
    b = fold(b, four, load(bytes + 16, key));
    c = fold(c, four, load(bytes + 32, key));
    d = fold(d, four, load(bytes + 48, key));
  }
  return finish_lanes(fold(fold(fold(a, one, b), one, c), one, d), bytes, length, xor_key);
}

// The same eight lanes at a time, two in each 32-byte register, where the
// processor multiplies both halves of such a register in one instruction:
// about twice as fast.
constexpr uint64_t EIGHT_LANES_FIRST = factor(1024 + 64), EIGHT_LANES_SECOND = factor(1024);

__attribute__((target("vpclmulqdq,avx2,pclmul"))) inline __m256i fold_pairs(__m256i lanes,
                                                                            __m256i factors,
                                                                            __m256i next) {
  __m256i first = _mm256_clmulepi64_epi128(lanes, factors, 0x00);
  __m256i second = _mm256_clmulepi64_epi128(lanes, factors, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(first, second), next);
}

__attribute__((target("vpclmulqdq,avx2,pclmul"))) inline __m256i load_pair(const uint8_t* bytes,
                                                                           __m256i key) {
  return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), key);
}

// At least 128 bytes, `crc` in zlib's convention.
__attribute__((target("vpclmulqdq,avx2,pclmul"))) uint32_t wide_folded_crc32(
    uint32_t crc, const uint8_t* bytes, size_t length, uint8_t xor_key) {
  const __m256i key = _mm256_set1_epi8(static_cast<char>(xor_key));
  const __m256i eight = _mm256_set_epi64x(
      static_cast<long long>(EIGHT_LANES_SECOND), static_cast<long long>(EIGHT_LANES_FIRST),
      static_cast<long long>(EIGHT_LANES_SECOND), static_cast<long long>(EIGHT_LANES_FIRST));
  __m256i a = _mm256_xor_si256(load_pair(bytes, key),
                               _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(~crc))));
  __m256i b = load_pair(bytes + 32, key), c = load_pair(bytes + 64, key),
          d = load_pair(bytes + 96, key);
  bytes += 128;
  length -= 128;
  for (; length >= 128; bytes += 128, length -= 128) {
    a = fold_pairs(a, eight, load_pair(bytes, key));
    b = fold_pairs(b, eight, load_pair(bytes + 32, key));
    c = fold_pairs(c, eight, load_pair(bytes + 64, key));
    d = fold_pairs(d, eight, load_pair(bytes + 96, key));
  }
  // The eight lanes in their order, folded into the first one by one.
  const __m128i one = _mm_set_epi64x(static_cast<long long>(ONE_LANE_SECOND),
                                     static_cast<long long>(ONE_LANE_FIRST));
  const __m256i pairs[4] = {a, b, c, d};
  __m128i lane = _mm256_castsi256_si128(a);
  for (int p = 0; p < 4; ++p) {
    if (p > 0) lane = fold(lane, one, _mm256_castsi256_si128(pairs[p]));
    lane = fold(lane, one, _mm256_extracti128_si256(pairs[p], 1));
  }
  return finish_lanes(lane, bytes, length, xor_key);
}

#endif

}  // namespace

bool folds_with(FoldingWidth width) {
#if defined(HAVE_CARRYLESS_MULTIPLY)
  static const bool sixteen = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  static const bool thirty_two = sixteen && __builtin_cpu_supports("avx2") &&
                                 __builtin_cpu_supports("vpclmulqdq");
  switch (width) {
    case FoldingWidth::None: return true;
    case FoldingWidth::SixteenBytes: return sixteen;
    case FoldingWidth::ThirtyTwoBytes: return thirty_two;
  }
  return false;
#else
  return width == FoldingWidth::None;
#endif
}

uint32_t crc32_folded_with(FoldingWidth width, uint32_t crc, const uint8_t* bytes, size_t length,
                           uint8_t xor_key) {
#if defined(HAVE_CARRYLESS_MULTIPLY)
  if (width == FoldingWidth::ThirtyTwoBytes && length >= 128)
    return wide_folded_crc32(crc, bytes, length, xor_key);
  if (width != FoldingWidth::None && length >= 64) return folded_crc32(crc, bytes, length, xor_key);
#endif
  (void)width;
  return xored_zlib_crc32(crc, bytes, length, xor_key);
}

uint32_t crc32_by_folding(uint32_t crc, const uint8_t* bytes, size_t length, uint8_t xor_key) {
  static const FoldingWidth widest = folds_with(FoldingWidth::ThirtyTwoBytes)
                                         ? FoldingWidth::ThirtyTwoBytes
                                         : folds_with(FoldingWidth::SixteenBytes)
                                               ? FoldingWidth::SixteenBytes
                                               : FoldingWidth::None;
  return crc32_folded_with(widest, crc, bytes, length, xor_key);
}
