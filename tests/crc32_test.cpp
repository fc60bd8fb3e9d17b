#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "durable/crc32.h"

namespace {

// zlib's own crc32 is what the undo file's checksums are: the program's
// must give it for every length around the library's steps, from any start
// and any running value, and for bytes taken XOR a key as an entry stores
// them.
TEST(Crc32, AgreesWithZlibEverywhere) {
  std::mt19937 random(11);
  std::vector<uint8_t> bytes(1 << 20);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 400; ++length) lengths.push_back(length);
  for (size_t length : {size_t{4095}, size_t{4096}, size_t{65536 + 17}, size_t{1000003}})
    lengths.push_back(length);
  for (size_t length : lengths)
    for (size_t start : {size_t{0}, size_t{1}, size_t{13}})
      for (uint32_t running : {0u, 0xCBF43926u, 0xFFFFFFFFu}) {
        const uint8_t* from = bytes.data() + start;
        uint32_t expected = static_cast<uint32_t>(crc32(running, from, static_cast<uInt>(length)));
        ASSERT_EQ(crc32_continue(running, from, length), expected) << length << " " << start;
      }
  // Taken XOR a key: zlib's over the XOR-ed copy.
  for (size_t length : lengths)
    for (uint8_t key : {uint8_t{0x01}, uint8_t{0x23}, uint8_t{0x80}, uint8_t{0xFF}})
      for (uint32_t running : {0u, 0x1234u}) {
        std::vector<uint8_t> xored(bytes.begin() + 5, bytes.begin() + 5 + length + 1);  // never none
        for (uint8_t& b : xored) b ^= key;
        uint32_t expected = static_cast<uint32_t>(crc32(running, xored.data(), static_cast<uInt>(length)));
        ASSERT_EQ(crc32_continue_xored(running, bytes.data() + 5, length, key), expected)
            << length << " " << int{key};
      }
  const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(crc32_continue(crc32_start(), digits, 9), 0xCBF43926u);
  EXPECT_EQ(crc32_join(crc32_continue(0, digits, 4), crc32_continue(0, digits + 4, 5), 5),
            0xCBF43926u);
}

}  // namespace
