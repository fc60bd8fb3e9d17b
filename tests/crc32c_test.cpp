/*
 * Holds the program's CRC-32C to a slow bitwise one written out here, then holds the test
 * support's reference_crc32c to the program's. Both tests also continue a checksum from an earlier
 * piece, so the running value passed between calls is checked as well as the final one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "durable/crc32c.h"
#include "support/undo_writer.h"

namespace {

// Bit by bit, straight from the polynomial.
uint32_t crc32c_by_bits(const std::vector<uint8_t>& bytes) {
  // The register starts as all ones and is complemented at the end, so no bytes at all give
  // ~0xFFFFFFFF, which is 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t byte : bytes) {
    crc ^= byte;
    // The constant is the polynomial with its bits reversed, which is why the low bit is tested
    // and the shift goes right.
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
  }
  return ~crc;
}

TEST(StretchChecksum, KnownValueAndTheBitwiseOneAgree) {
  const char* check = "123456789";
  const uint8_t* digits = reinterpret_cast<const uint8_t*>(check);
  EXPECT_EQ(crc32c_continue(0, digits, 9), 0xE3069283u);
  EXPECT_EQ(crc32c_continue(0, digits, 0), 0u);

  std::mt19937 random(7);
  std::vector<uint8_t> bytes(70000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  // The lengths fall on and beside 8, 768 and 12288. The furthest read ends at 5 + 69990 = 69995,
  // inside the 70000 bytes.
  for (size_t length : {size_t{1}, size_t{7}, size_t{8}, size_t{17}, size_t{63}, size_t{767},
                        size_t{768}, size_t{775}, size_t{2999}, size_t{12287}, size_t{12288},
                        size_t{12288 + 768 + 9}, size_t{65536}, size_t{69990}}) {
    for (size_t start : {size_t{0}, size_t{1}, size_t{5}}) {
      std::vector<uint8_t> piece(bytes.begin() + long(start), bytes.begin() + long(start + length));
      uint32_t expected = crc32c_by_bits(piece);
      EXPECT_EQ(crc32c_continue(0, bytes.data() + start, length), expected) << length << " " << start;
      // In two pieces, cut anywhere.
      size_t cut = length / 3;
      // For length 1 the cut is 0, so the first piece is empty and has to hand on a plain 0.
      uint32_t first = crc32c_continue(0, bytes.data() + start, cut);
      EXPECT_EQ(crc32c_continue(first, bytes.data() + start + cut, length - cut), expected);
    }
  }
}

// The tests' own CRC-32C, which makes their HELD records, is the program's:
// the same start, the same reflection, the same way of continuing.
TEST(StretchChecksum, TheTestsOwnCrc32cIsTheProgramsOne) {
  const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(reference_crc32c(0, digits, 9), 0xE3069283u);
  EXPECT_EQ(reference_crc32c(0, digits, 0), 0u);
  std::mt19937 random(11);
  std::vector<uint8_t> bytes(5000);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  for (size_t cut : {size_t{0}, size_t{1}, size_t{17}, size_t{4096}}) {
    uint32_t first = reference_crc32c(0, bytes.data(), cut);
    EXPECT_EQ(first, crc32c_continue(0, bytes.data(), cut)) << cut;
    EXPECT_EQ(reference_crc32c(first, bytes.data() + cut, bytes.size() - cut),
              crc32c_continue(0, bytes.data(), bytes.size()))
        << cut;
  }
}

}  // namespace
