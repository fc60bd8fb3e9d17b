/*
 * Checks the random generator and the two scrambling schemes against independent models: the
 * standard library's Mersenne Twister, a recurrence written out by hand and fixed bytes. The mt_
 * functions share one hidden state, so a test calls mt_init before drawing, and the order of draws
 * matters. The list tests build on that generator, since a list is unscrambled by a generator pass
 * and a chain pass. Entries use a single XOR key taken from their offset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "archive/archive_index.h"
#include "archive/file_list_scrambling.h"
#include "archive/list_generator.h"

namespace {

const uint32_t SEEDS[] = {0u, 1u, 5489u, 1024u + 6u, 0x7FFFFFFFu, 0xFFFFFFFFu};

TEST(ListGenerator, MatchesStandardMt19937AcrossRegenerations) {
  for (uint32_t seed : SEEDS) {
    std::mt19937 reference(seed);
    mt_init(seed);
    // 1877 draws use up three full blocks of 624 words and go five into a fourth, so an error in
    // refilling the state shows up.
    for (int i = 0; i < 3 * 624 + 5; ++i) ASSERT_EQ(mt_next(), reference()) << "seed " << seed << " draw " << i;
  }
}

TEST(ListGenerator, BlockXorGivesTheSameBytesAsSingleDraws) {
  // Lengths around the 624-word state, starting at the block's start and in its middle.
  for (size_t skip : {0u, 1u, 623u, 624u, 700u}) {
    for (size_t length : {0u, 1u, 623u, 624u, 625u, 5000u}) {
      // The nonzero fill tells XOR from plain overwriting.
      std::vector<uint8_t> bulk(length, 0x5C), single(length, 0x5C);
      mt_init(777);
      for (size_t i = 0; i < skip; ++i) mt_next();
      mt_xor_low_bytes(bulk.data(), bulk.size());
      // Must be drawn before the next mt_init resets the shared state. Matching it later proves
      // the bulk call used exactly one draw per byte, even for length 0.
      uint32_t after_bulk = mt_next();

      mt_init(777);
      for (size_t i = 0; i < skip; ++i) mt_next();
      for (uint8_t& byte : single) byte ^= static_cast<uint8_t>(mt_next());
      ASSERT_EQ(bulk, single) << "skip " << skip << " length " << length;
      ASSERT_EQ(after_bulk, mt_next()) << "skip " << skip << " length " << length;
    }
  }
}

// Feeding the generator pass its own bytes leaves only the chain pass.
std::vector<uint8_t> chain_bytes(uint32_t length) {
  std::vector<uint8_t> list(length);
  // The seed depends on the list's length, so lists of different lengths get different generator
  // bytes.
  std::mt19937 reference(length + 6);
  for (uint8_t& byte : list) byte = static_cast<uint8_t>(reference());
  unscramble_file_list(list.data(), length);
  return list;
}

TEST(FileListScrambling, ChainStartsWithTheKnownBytes) {
  std::vector<uint8_t> chain = chain_bytes(6);
  EXPECT_EQ(chain, (std::vector<uint8_t>{0xC5, 0x48, 0x1E, 0x47, 0xC3, 0x92}));
}

TEST(FileListScrambling, ChainFollowsItsRecurrencePastEveryPeriod) {
  // The chain repeats after 512 bytes: 256 steps bring b back but leave a shifted by 0x80. Hence
  // the lengths on either side of 512.
  for (uint32_t length : {0u, 511u, 512u, 513u, 3000u}) {
    std::vector<uint8_t> chain = chain_bytes(length);
    uint8_t a = 0xC5, b = 0x83;
    for (uint32_t i = 0; i < length; ++i) {
      ASSERT_EQ(chain[i], a) << "length " << length << " byte " << i;
      // a takes the old b before b moves on: 0xC5 + 0x83 wraps to 0x48, then b becomes 0xD6 and a
      // becomes 0x1E.
      a = static_cast<uint8_t>(a + b);
      b = static_cast<uint8_t>(b + 0x53);
    }
  }
}

// The load unscrambles the list a window at a time; any cut must give the
// bytes of a whole-list pass.
TEST(FileListScrambling, StretchByStretchEqualsTheWholeList) {
  const uint32_t length = 5000;
  std::vector<uint8_t> whole(length);
  for (uint32_t i = 0; i < length; ++i) whole[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> pieces = whole;
  unscramble_file_list(whole.data(), length);
  for (size_t stretch : {1u, 7u, 511u, 512u, 513u, 624u, 1300u}) {
    std::vector<uint8_t> bytes = pieces;
    // Takes the whole list's length, not the stretch's; the state then carries the position from
    // one call to the next.
    FileListUnscrambler state = start_file_list_unscrambling(length);
    for (size_t at = 0; at < length; at += stretch)
      unscramble_next(&state, bytes.data() + at, std::min<size_t>(stretch, length - at));
    ASSERT_EQ(bytes, whole) << "stretch " << stretch;
  }
}

TEST(EntryScrambling, KeysFollowTheOffset) {
  const struct {
    uint32_t offset;
    uint8_t key;
  } cases[] = {{0, 0x23}, {1, 0x23}, {2, 0x23}, {0x100, 0xA3}, {0x1FE, 0xFF}, {0xFFFFFFFF, 0xFF}};
  for (const auto& c : cases) EXPECT_EQ(entry_key(c.offset), c.key) << c.offset;
}

TEST(EntryScrambling, XorTwiceRestoresAndZeroLengthTouchesNothing) {
  std::vector<uint8_t> original{0, 1, 0x7F, 0x80, 0xFF, 0xA3};
  std::vector<uint8_t> bytes = original;
  xor_buffer(bytes.data(), 0xA3, static_cast<uint32_t>(bytes.size()));
  // Shows the first pass changed something; a function that did nothing would also pass the round
  // trip.
  EXPECT_EQ(bytes[5], 0);
  xor_buffer(bytes.data(), 0xA3, static_cast<uint32_t>(bytes.size()));
  EXPECT_EQ(bytes, original);
  xor_buffer(bytes.data(), 0xA3, 0);
  EXPECT_EQ(bytes, original);
}

}  // namespace
