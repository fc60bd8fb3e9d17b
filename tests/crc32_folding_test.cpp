#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "durable/crc32_folding.h"

namespace {

// zlib's own crc32 is what the undo file's checksums are: each way of
// folding this processor has must give it for every length around its 128-,
// 64- and 16-byte steps, from any start and any running value.
class Crc32Folding : public testing::TestWithParam<FoldingWidth> {};

TEST_P(Crc32Folding, AgreesWithZlibEverywhere) {
  const FoldingWidth width = GetParam();
  if (!folds_with(width)) GTEST_SKIP() << "this processor does not fold so";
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
        ASSERT_EQ(crc32_folded_with(width, running, from, length), expected) << length << " " << start;
      }
  // Taken XOR a key as they are read: zlib's over the XOR-ed copy.
  for (size_t length : lengths)
    for (uint8_t key : {uint8_t{0x23}, uint8_t{0xFF}}) {
      std::vector<uint8_t> xored(bytes.begin() + 5, bytes.begin() + 5 + length + 1);  // never none
      for (uint8_t& b : xored) b ^= key;
      uint32_t expected = static_cast<uint32_t>(crc32(0x1234u, xored.data(), static_cast<uInt>(length)));
      ASSERT_EQ(crc32_folded_with(width, 0x1234u, bytes.data() + 5, length, key), expected) << length;
    }
  const uint8_t* digits = reinterpret_cast<const uint8_t*>("123456789");
  EXPECT_EQ(crc32_folded_with(width, 0, digits, 9), 0xCBF43926u);
  EXPECT_EQ(crc32_by_folding(0, digits, 9), 0xCBF43926u);
}

INSTANTIATE_TEST_SUITE_P(Widths, Crc32Folding,
                         testing::Values(FoldingWidth::None, FoldingWidth::SixteenBytes,
                                         FoldingWidth::ThirtyTwoBytes),
                         [](const testing::TestParamInfo<FoldingWidth>& info) {
                           switch (info.param) {
                             case FoldingWidth::None: return "Zlib";
                             case FoldingWidth::SixteenBytes: return "SixteenBytes";
                             case FoldingWidth::ThirtyTwoBytes: return "ThirtyTwoBytes";
                           }
                           return "Other";
                         });

}  // namespace
