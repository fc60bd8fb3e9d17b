/*
 * Builds undo files in memory with a test-side encoder and checks what comes back from them.
 * Shared blob and target fixtures are encoded, then decoded field by field through header, slot
 * and blob head, with the slot choice tested on the way. Further tests damage or cut the encoded
 * bytes and check which blobs a whole-file scan still finds, and whether the file still counts as
 * having a valid slot. Fixture order matters, because targets and expected results refer to blobs
 * by index.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <vector>

#include "support/slot_file_writer.h"
#include "undo/undo_format.h"

// The product's codec reads what the independent writer wrote: two readings
// of one layout, so a fault in either shows here.

namespace {

// Checksums with zlib directly, so the expected value doesn't come from the code under test. The
// length is narrowed to uInt, which is ample for these small fixtures.
uint32_t zlib_crc(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), uInt(bytes.size())));
}

// Bytes step by 7 and wrap at 256: seed 2 gives 2, 9, 16, 23. As 7 is odd, all 256 values appear
// before the sequence repeats, so a shifted or shortened read shows up in a comparison.
std::vector<uint8_t> pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + 7 * i);
  return bytes;
}

// Target 5 appears twice, at indices 1 and 3, so a target can have an older and a newer blob. The
// third entry ends exactly at the 32-bit limit: 0xFFFFFF00 + 0x100 is 2^32, which would wrap to 0
// in a uint32_t.
std::vector<SlotFileBlob> some_blobs() {
  return {{0, 4096, 9000, pattern(120, 1)},
          {5, 20000, 300, pattern(17, 2)},
          {31, 0xFFFFFF00u, 0x100u, pattern(1000, 3)},
          {5, 30000, 300, pattern(40, 4)}};
}

// Indices here point into some_blobs(), so the two must change together. Blob 1 is named by no
// target; the blob scan still has to find it. Offsets and sizes differ per target, so a record
// read from the wrong place doesn't match.
std::vector<SlotFileTarget> some_targets() {
  std::vector<SlotFileTarget> targets(32);
  for (uint32_t t = 0; t < 32; ++t) {
    targets[t].offset = 1000 * t;
    targets[t].size = 50 + t;
  }
  targets[0].status = 2;
  targets[0].blob_index = 0;
  targets[0].holds_length = 80;
  targets[0].holds_crc = 0x12345678u;
  targets[0].earlier = {{60, 1}, {61, 2}, {62, 3}, {63, 4}, {64, 5}, {65, 6}, {66, 7}, {67, 8}};
  targets[5].status = 1;
  targets[5].blob_index = 3;  // its newer original
  targets[5].earlier = {{20, 0xFEEDu}};
  targets[31].blob_index = 2;
  return targets;
}

// Only slot B can be asked for as invalid; slot A is expected to decode in each case.
struct CrossCase {
  const char* name;
  uint32_t sequence_a, sequence_b;
  bool b_valid;
  SlotChoice expected;
};

TEST(SlotFileWriter, ProductCodecReadsTheWrittenFile) {
  // A valid slot with the newer sequence wins. Torn B loses to A although 5 is above 4, and 0
  // counts as newer than 0xFFFFFFFF, where a plain numeric comparison would pick A.
  const CrossCase cases[] = {
      {"B newer", 4, 5, true, SlotChoice::B},
      {"B torn", 4, 5, false, SlotChoice::A},
      {"A newer", 9, 8, true, SlotChoice::A},
      {"B wrapped", 0xFFFFFFFFu, 0, true, SlotChoice::B},
  };
  std::vector<SlotFileBlob> blobs = some_blobs();
  std::vector<SlotFileTarget> targets = some_targets();
  for (const CrossCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file =
        encode_slot_file(blobs, targets, c.sequence_a, c.sequence_b, c.b_valid);
    // The position one past the last blob index is the end of the file, so nothing may follow the
    // last blob. The same end must later appear as blobs_end.
    ASSERT_EQ(file.size(), slot_file_blob_position(blobs, blobs.size()));

    UndoHeader header{};
    ASSERT_EQ(decode_header(file.data(), file.size(), &header), HeaderDecode::Slots);
    ASSERT_EQ(header.slots_at, SLOT_FILE_SLOTS_AT);
    SlotState a{};
    SlotState b{};
    bool a_valid = decode_slot(file.data() + slot_position(header.slots_at, 0),
                               blobs_start(header.slots_at), &a);
    bool b_valid = decode_slot(file.data() + slot_position(header.slots_at, 1),
                               blobs_start(header.slots_at), &b);
    EXPECT_TRUE(a_valid);
    EXPECT_EQ(b_valid, c.b_valid);
    SlotChoice choice = choose_slot(a_valid, a, b_valid, b);
    ASSERT_EQ(choice, c.expected);
    // The choice has to be asserted first: anything other than A selects b here, and the remaining
    // checks would then read the wrong slot.
    const SlotState& state = choice == SlotChoice::A ? a : b;
    EXPECT_EQ(state.sequence, choice == SlotChoice::A ? c.sequence_a : c.sequence_b);
    EXPECT_EQ(state.blobs_end, file.size());

    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
      SCOPED_TRACE(t);
      const SlotFileTarget& given = targets[size_t(t)];
      const TargetRecord& read = state.targets[t];
      EXPECT_EQ(read.offset, given.offset);
      EXPECT_EQ(read.size, given.size);
      EXPECT_EQ(static_cast<int>(read.status), given.status);
      EXPECT_EQ(read.holds, (Picture{given.holds_length, given.holds_crc}));
      // History entries that weren't given must read back as zero pictures. Target 5 gives one, so
      // its entries from index 1 on are expected to be {0, 0}.
      for (size_t i = 0; i < size_t(PICTURE_HISTORY); ++i) {
        Picture expected = i < given.earlier.size()
                               ? Picture{given.earlier[i].first, given.earlier[i].second}
                               : Picture{0, 0};
        EXPECT_EQ(read.earlier[i], expected) << i;
      }
      // A negative index means the target has no blob, which the slot must express as position 0
      // and an empty original.
      if (given.blob_index < 0) {
        EXPECT_EQ(read.blob, 0u);
        EXPECT_EQ(read.original, (Picture{0, 0}));
        continue;
      }
      const SlotFileBlob& blob = blobs[size_t(given.blob_index)];
      EXPECT_EQ(read.blob, slot_file_blob_position(blobs, size_t(given.blob_index)));
      // The original's length and checksum cover the blob's data alone, without its head.
      EXPECT_EQ(read.original,
                (Picture{static_cast<uint32_t>(blob.bytes.size()), zlib_crc(blob.bytes)}));
      // The blob the slot names, through the product's head decoder.
      ASSERT_LE(read.blob + blob_size(read.original.length), file.size());
      BlobHead head{};
      ASSERT_TRUE(decode_blob_head(file.data() + read.blob, &head));
      EXPECT_EQ(head.target, blob.target);
      EXPECT_EQ(head.offset, blob.offset);
      EXPECT_EQ(head.size, blob.size);
      EXPECT_EQ(head.length, read.original.length);
      std::vector<uint8_t> data(file.begin() + long(read.blob + BLOB_HEAD_SIZE),
                                file.begin() + long(read.blob + BLOB_HEAD_SIZE + head.length));
      EXPECT_EQ(data, blob.bytes);
    }
  }
}

TEST(SlotFileWriter, HeaderBytesAreJudgedByTheProduct) {
  const struct {
    uint32_t version;
    HeaderDecode expected;
  } cases[] = {{0, HeaderDecode::NotUndoFile},
               {1, HeaderDecode::Earlier},
               {2, HeaderDecode::Earlier},
               {3, HeaderDecode::Slots},
               {4, HeaderDecode::Newer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    // The slot offset needs more than 32 bits on purpose: cut to 32 bits it would read back as
    // 0x18.
    std::vector<uint8_t> bytes = header_bytes(c.version, 0x0000010000000018ull);
    ASSERT_EQ(bytes.size(), UNDO_HEADER_SIZE);
    UndoHeader header{};
    EXPECT_EQ(decode_header(bytes.data(), bytes.size(), &header), c.expected);
    if (c.expected == HeaderDecode::Slots) {
      EXPECT_EQ(header.slots_at, 0x0000010000000018ull);
    }
  }
}

struct FindCase {
  const char* name;
  // Edits the encoded file in place; the blobs are passed so that a case can work out where to
  // strike.
  void (*change)(std::vector<uint8_t>& file, const std::vector<SlotFileBlob>& blobs);
  std::vector<size_t> found;  // indices into some_blobs(), in file order
};

TEST(SlotFileWriter, CheckedBlobsAnywhereFindsThoseThatCheck) {
  const FindCase cases[] = {
      {"as written", [](std::vector<uint8_t>&, const std::vector<SlotFileBlob>&) {}, {0, 1, 2, 3}},
      {"a data byte flipped",
       [](std::vector<uint8_t>& f, const std::vector<SlotFileBlob>& b) {
         // Hits the fourth data byte of blob 1. Blobs 2 and 3 must still be found, so the scan has
         // to carry on after a blob that fails its check.
         f[slot_file_blob_position(b, 1) + BLOB_HEAD_SIZE + 3] ^= 1;
       },
       {0, 2, 3}},
      {"a head byte flipped",
       [](std::vector<uint8_t>& f, const std::vector<SlotFileBlob>& b) {
         f[slot_file_blob_position(b, 2) + 9] ^= 1;
       },
       {0, 1, 3}},
      {"cut inside the last blob's checksum",
       [](std::vector<uint8_t>& f, const std::vector<SlotFileBlob>&) { f.pop_back(); },
       {0, 1, 2}},
      {"slots cut away",
       [](std::vector<uint8_t>& f, const std::vector<SlotFileBlob>&) {
         // Removes the header too and shifts every blob 1000 bytes towards the front, so the scan
         // can't lean on slots or on original positions. The cut must end before the first blob.
         f.erase(f.begin(), f.begin() + 1000);
       },
       {0, 1, 2, 3}},
  };
  std::vector<SlotFileBlob> blobs = some_blobs();
  for (const FindCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> file = encode_slot_file(blobs, some_targets());
    c.change(file, blobs);
    std::vector<CheckedBlob> found = checked_blobs_anywhere(file);
    ASSERT_EQ(found.size(), c.found.size());
    for (size_t i = 0; i < found.size(); ++i) {
      const SlotFileBlob& blob = blobs[c.found[i]];
      EXPECT_EQ(found[i].target, blob.target);
      EXPECT_EQ(found[i].offset, blob.offset);
      EXPECT_EQ(found[i].size, blob.size);
      EXPECT_EQ(found[i].bytes, blob.bytes);
      // Where the product's head decoder finds a blob too.
      BlobHead head{};
      ASSERT_LE(found[i].position + BLOB_HEAD_SIZE, file.size());
      // Uses the position the scan reported, since computed positions no longer hold once the
      // front has been cut.
      EXPECT_TRUE(decode_blob_head(file.data() + found[i].position, &head));
      EXPECT_EQ(head.length, found[i].bytes.size());
    }
  }
}

TEST(SlotFileWriter, ABlobInsideAnotherIsFoundToo) {
  // An original whose bytes hold a whole blob: both check, and a fuzz oracle
  // must count both.
  std::vector<SlotFileBlob> inner = {{7, 1, 2, pattern(30, 9)}};
  std::vector<uint8_t> inner_file = encode_slot_file(inner, {});
  // With a single blob, everything from its position to the end of the file is that blob, complete
  // with head and checksum.
  std::vector<uint8_t> inner_blob(inner_file.begin() + long(slot_file_blob_position(inner, 0)),
                                  inner_file.end());
  std::vector<SlotFileBlob> outer = {{8, 3, 4, inner_blob}};
  std::vector<uint8_t> file = encode_slot_file(outer, {});
  std::vector<CheckedBlob> found = checked_blobs_anywhere(file);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].target, 8u);
  EXPECT_EQ(found[0].bytes, inner_blob);
  EXPECT_EQ(found[1].target, 7u);
  // The outer data starts right after the outer head, so the inner blob begins there. A scan that
  // jumped over the whole of an accepted blob would miss it.
  EXPECT_EQ(found[1].position, found[0].position + BLOB_HEAD_SIZE);
  EXPECT_EQ(found[1].bytes, inner[0].bytes);
}

// The independent judgement and the product's agree on what has a state.
TEST(SlotFileWriter, ValidSlotIsJudgedAsTheProductJudgesIt) {
  std::vector<uint8_t> file = encode_slot_file(some_blobs(), some_targets(), 4, 5, true);
  SlotState state;
  ASSERT_TRUE(decode_slot(file.data() + SLOT_FILE_SLOTS_AT, blobs_start(SLOT_FILE_SLOTS_AT), &state));
  EXPECT_TRUE(slot_file_has_valid_slot(file));

  std::vector<uint8_t> a_torn = file;
  a_torn[SLOT_FILE_SLOTS_AT + SLOT_CRC_FIELD] ^= 0x01;
  EXPECT_TRUE(slot_file_has_valid_slot(a_torn)) << "slot B still stands";
  // Starts from the copy whose slot A is already damaged, so flipping B's checksum as well leaves
  // no slot standing.
  std::vector<uint8_t> both_torn = a_torn;
  both_torn[SLOT_FILE_SLOTS_AT + SLOT_SIZE + SLOT_CRC_FIELD] ^= 0x01;
  EXPECT_FALSE(slot_file_has_valid_slot(both_torn));

  std::vector<uint8_t> newer = file;
  std::vector<uint8_t> header = header_bytes(4, SLOT_FILE_SLOTS_AT);
  // Both slots stay intact; the newer version in the header alone must be enough to refuse the
  // file.
  std::copy(header.begin(), header.end(), newer.begin());
  EXPECT_FALSE(slot_file_has_valid_slot(newer));
  std::vector<uint8_t> bad_header = file;
  bad_header[12] ^= 0x01;
  EXPECT_FALSE(slot_file_has_valid_slot(bad_header));
  EXPECT_FALSE(slot_file_has_valid_slot(std::vector<uint8_t>(file.begin(), file.begin() + 4000)));

  // A blob named past blobs_end makes the slot no state, as the product says.
  std::vector<SlotFileTarget> targets = some_targets();
  targets[3].blob_index = -1;
  // One byte beyond the end of the last blob. The index is negative, so the reference is given
  // directly by position and length.
  targets[3].blob = slot_file_blob_position(some_blobs(), some_blobs().size()) + 1;
  targets[3].original_length = 10;
  std::vector<uint8_t> past = encode_slot_file(some_blobs(), targets, 4, 5, true);
  EXPECT_FALSE(decode_slot(past.data() + SLOT_FILE_SLOTS_AT, blobs_start(SLOT_FILE_SLOTS_AT), &state));
  // One good slot would be enough for true, so this also needs slot B to be refused for the same
  // reference.
  EXPECT_FALSE(slot_file_has_valid_slot(past));
}

}  // namespace
