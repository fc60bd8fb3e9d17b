#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "durable/crc32_folding.h"

namespace {

// zlib's own crc32 is what the first release's records hold: the folding
// must give it for every length around its 64- and 16-byte steps, from any
// start and any running value.
TEST(Crc32Folding, AgreesWithZlibEverywhere) {
  std::mt19937 random(11);
  std::vector<uint8_t> bytes(1 << 20);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (size_t length : {size_t{4095}, size_t{4096}, size_t{65536 + 17}, size_t{1000003}})
    lengths.push_back(length);
  for (size_t length : lengths)
    for (size_t start : {size_t{0}, size_t{1}, size_t{13}})
      for (uint32_t running : {0u, 0xCBF43926u, 0xFFFFFFFFu}) {
        const uint8_t* from = bytes.data() + start;
        uint32_t expected = static_cast<uint32_t>(crc32(running, from, static_cast<uInt>(length)));
        ASSERT_EQ(crc32_by_folding(running, from, length), expected) << length << " " << start;
      }
  // Taken XOR a key as they are read: zlib's over the XOR-ed copy.
  for (size_t length : lengths)
    for (uint8_t key : {uint8_t{0x23}, uint8_t{0xFF}}) {
      std::vector<uint8_t> xored(bytes.begin() + 5, bytes.begin() + 5 + length + 1);  // never none
      for (uint8_t& b : xored) b ^= key;
      uint32_t expected = static_cast<uint32_t>(crc32(0x1234u, xored.data(), static_cast<uInt>(length)));
      ASSERT_EQ(crc32_by_folding(0x1234u, bytes.data() + 5, length, key), expected) << length;
    }
  const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(crc32_by_folding(0, digits, 9), 0xCBF43926u);
}

}  // namespace
