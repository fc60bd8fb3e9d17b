/*
 * Builds headers, slots and blob heads of the undo file by hand, byte by byte, and holds the codec
 * of undo_format.h against them in both directions. Decoders get a hand-made image, often with one
 * thing changed, and must accept or refuse it; encoders must produce the same bytes as the
 * hand-made image. Bytes is the builder under the hand_ functions, and fix_crc restores a checksum
 * after a change so that the rule under test is what decides. Further tables cover which of two
 * slots wins, also when one is torn, and how the list of earlier pictures is kept.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "undo/undo_format.h"

namespace {

// Bytes laid out field by field from the tables of docs/undo-file.md, with
// zlib's crc32 called here: none of it comes from the codec under test.
struct Bytes {
  std::vector<uint8_t> v;
  // The terminating zero is not written, so a mark of eight letters takes eight bytes. Like the
  // other appenders it returns the builder, so that fields chain in file order.
  Bytes& text(const char* s) {
    v.insert(v.end(), s, s + std::strlen(s));
    return *this;
  }
  Bytes& u8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  Bytes& u32(uint32_t x) {
    // Lowest byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 32; i += 8) v.push_back(static_cast<uint8_t>(x >> i));
    return *this;
  }
  // The low half goes first, which makes the whole eight bytes little-endian.
  Bytes& u64(uint64_t x) { return u32(static_cast<uint32_t>(x)).u32(static_cast<uint32_t>(x >> 32)); }
  Bytes& zeros(size_t n) {
    v.insert(v.end(), n, 0);
    return *this;
  }
  // The CRC-32 of everything so far.
  Bytes& crc() { return u32(crc_of(v, v.size())); }
  // Takes a length so that a checksum field can be computed over only the bytes in front of it,
  // while the vector already holds the field and more.
  static uint32_t crc_of(const std::vector<uint8_t>& bytes, size_t length) {
    return static_cast<uint32_t>(crc32(0, bytes.data(), uInt(length)));
  }
};

uint32_t le32_at(const std::vector<uint8_t>& bytes, size_t at) {
  // Each byte is widened to uint32_t before the shift; left as a promoted int, a top byte of 0x80
  // or more would be shifted into the sign bit.
  return uint32_t{bytes[at]} | uint32_t{bytes[at + 1]} << 8 | uint32_t{bytes[at + 2]} << 16 |
         uint32_t{bytes[at + 3]} << 24;
}

void put_le32_at(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  // Overwrites in place and never grows the vector, so at + 4 must not pass its end.
  for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void put_le64_at(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
  put_le32_at(bytes, at, static_cast<uint32_t>(value));
  put_le32_at(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

// Stores the right CRC-32 of bytes [0, field) at `field`.
void fix_crc(std::vector<uint8_t>& bytes, size_t field) {
  // Has to run after the last change to the bytes before `field`, or the stored value is stale
  // again.
  put_le32_at(bytes, field, Bytes::crc_of(bytes, field));
}

// ---- header

std::vector<uint8_t> hand_header(uint32_t version, uint64_t slots_at) {
  // 8 bytes of mark, 4 of version, 8 of slots_at and 4 of checksum make 24; the checksum covers
  // the first 20.
  return Bytes().text("WNP-UNDO").u32(version).u64(slots_at).crc().v;
}

// Works on its own copy, so one good image can serve several cases. A length above the present
// size would pad with zeros instead of cutting.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

// Changes a single bit of a copy and leaves the checksum as it was, so the result no longer
// matches it.
std::vector<uint8_t> flipped(std::vector<uint8_t> bytes, size_t at) {
  bytes[at] ^= 0x10;
  return bytes;
}

// One input and the judgement expected of it. A version of 0 marks a row whose decoded version is
// not compared.
struct HeaderCase {
  const char* name;
  std::vector<uint8_t> bytes;
  HeaderDecode expected;
  uint32_t version;   // checked unless CutShort or a wrong magic
  uint64_t slots_at;  // checked for Slots
};

// The rows fix the order of judgement. A short file with foreign bytes is NotUndoFile, not
// CutShort; version 4 is Newer even with a wrong checksum; versions 1, 2 and 4 are known from 12
// bytes, while version 3 needs all 24. A version 3 header with a right checksum is still Damaged
// when slots_at is below 24, as with 23.
TEST(UndoFormat, HeaderDecodeJudgesMagicThenVersionThenChecksum) {
  std::vector<uint8_t> earlier = Bytes().text("WNP-UNDO").u32(2).v;
  // 8 + 4 + 4 + 8 gives 24 bytes, exactly as long as a version 3 header, so length alone cannot
  // tell the two apart.
  std::vector<uint8_t> earlier_with_records = Bytes().text("WNP-UNDO").u32(2).text("FLOR").u64(28).v;
  const HeaderCase cases[] = {
      {"made new", hand_header(3, 24), HeaderDecode::Slots, 3, 24},
      {"converted, slots far on", hand_header(3, 0x123456789Aull), HeaderDecode::Slots, 3,
       0x123456789Aull},
      {"more bytes than the header", Bytes{hand_header(3, 24)}.text("WNP-SLOT").v,
       HeaderDecode::Slots, 3, 24},
      {"empty file", {}, HeaderDecode::CutShort, 0, 0},
      {"a prefix of the magic", Bytes().text("WNP-U").v, HeaderDecode::CutShort, 0, 0},
      {"the magic alone", Bytes().text("WNP-UNDO").v, HeaderDecode::CutShort, 0, 0},
      {"magic and 3 version bytes", cut(earlier, 11), HeaderDecode::CutShort, 0, 0},
      {"version 3 cut at 23", cut(hand_header(3, 24), 23), HeaderDecode::CutShort, 0, 0},
      {"version 3 cut at 12", cut(hand_header(3, 24), 12), HeaderDecode::CutShort, 0, 0},
      {"wrong magic", Bytes().text("WNP-UNDX").u32(3).u64(24).crc().v, HeaderDecode::NotUndoFile,
       0, 0},
      {"a foreign short file", Bytes().text("PK").v, HeaderDecode::NotUndoFile, 0, 0},
      {"version 0", hand_header(0, 24), HeaderDecode::NotUndoFile, 0, 0},
      {"version 1, 12 bytes", Bytes().text("WNP-UNDO").u32(1).v, HeaderDecode::Earlier, 1, 0},
      {"version 2, 12 bytes", earlier, HeaderDecode::Earlier, 2, 0},
      {"version 2 with records", earlier_with_records, HeaderDecode::Earlier, 2, 0},
      {"version 4", hand_header(4, 24), HeaderDecode::Newer, 4, 0},
      {"version 4, wrong checksum", flipped(hand_header(4, 24), 21), HeaderDecode::Newer, 4, 0},
      {"version 4, 12 bytes", Bytes().text("WNP-UNDO").u32(4).v, HeaderDecode::Newer, 4, 0},
      {"version 0x80000000", Bytes().text("WNP-UNDO").u32(0x80000000u).v, HeaderDecode::Newer,
       0x80000000u, 0},
      {"version 3, slots_at flipped", flipped(hand_header(3, 24), 12), HeaderDecode::Damaged, 3, 0},
      {"version 3, high slots_at flipped", flipped(hand_header(3, 24), 19), HeaderDecode::Damaged,
       3, 0},
      {"version 3, checksum flipped", flipped(hand_header(3, 24), 23), HeaderDecode::Damaged, 3, 0},
      {"version 3, slots inside the header", hand_header(3, 23), HeaderDecode::Damaged, 3, 0},
      {"version 3, slots at 0", hand_header(3, 0), HeaderDecode::Damaged, 3, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with values no row expects, so a field the decoder leaves unset fails the comparison
    // instead of passing by luck.
    UndoHeader header{0xEEEEEEEEu, 0xEEEEEEEEEEEEEEEEull};
    EXPECT_EQ(decode_header(c.bytes.data(), c.bytes.size(), &header), c.expected);
    bool version_known = c.expected != HeaderDecode::CutShort && c.version != 0;
    if (version_known) {
      EXPECT_EQ(header.version, c.version);
    }
    if (c.expected == HeaderDecode::Slots) {
      EXPECT_EQ(header.slots_at, c.slots_at);
    }
  }
}

TEST(UndoFormat, HeaderEncodeLaysOutEveryField) {
  // The second value has eight different bytes, so swapped bytes or halves show; it also needs
  // more than 32 bits.
  for (uint64_t slots_at : {uint64_t{24}, uint64_t{0x0102030405060708ull}}) {
    SCOPED_TRACE(slots_at);
    uint8_t out[UNDO_HEADER_SIZE];
    // A byte the encoder fails to write stays 0xAA and breaks the comparison with the hand-made
    // header.
    std::memset(out, 0xAA, sizeof out);
    encode_header(slots_at, out);
    std::vector<uint8_t> bytes(out, out + sizeof out);
    EXPECT_EQ(bytes, hand_header(3, slots_at));
    EXPECT_EQ(le32_at(bytes, 8), 3u);
    UndoHeader header{};
    EXPECT_EQ(decode_header(out, sizeof out, &header), HeaderDecode::Slots);
    EXPECT_EQ(header.slots_at, slots_at);
  }
}

// ---- slots

constexpr uint64_t FIRST_BLOB = 24 + 2 * 4096;

// One target's record as plain numbers, with the status as a raw byte, so the expected values do
// not pass through the codec's own types. The defaults are the all-zero record of a target that is
// not set.
struct HandRecord {
  uint32_t offset = 0, size = 0;
  uint8_t status = 0;
  uint64_t blob = 0;
  uint32_t original_length = 0, original_crc = 0, holds_length = 0, holds_crc = 0;
  // Length and checksum of each earlier picture, in the order they are stored. hand_slot writes
  // the first eight and fills missing ones with zeros.
  std::vector<std::pair<uint32_t, uint32_t>> earlier;
};

// Lays out a whole 4096-byte slot: a 24-byte head, 32 records of 100 bytes, zeros, and a checksum
// over the first 4092. A record is 36 bytes of fields and 8 pairs of 8 bytes, so record t starts
// at 24 + 100 * t.
std::vector<uint8_t> hand_slot(uint32_t sequence, uint64_t blobs_end,
                               const std::vector<HandRecord>& records) {
  Bytes b;
  b.text("WNP-SLOT").u32(sequence).u32(32).u64(blobs_end);
  for (size_t t = 0; t < 32; ++t) {
    // A shorter list is filled up with empty records, as the layout has 32 in every slot.
    HandRecord r = t < records.size() ? records[t] : HandRecord{};
    b.u32(r.offset).u32(r.size).u8(r.status).zeros(3).u64(r.blob);
    b.u32(r.original_length).u32(r.original_crc).u32(r.holds_length).u32(r.holds_crc);
    for (size_t i = 0; i < 8; ++i) {
      if (i < r.earlier.size()) {
        b.u32(r.earlier[i].first).u32(r.earlier[i].second);
      } else {
        b.zeros(8);
      }
    }
  }
  // 24 + 32 * 100 = 3224, then 868 unused bytes lead to the checksum at 4092. These are EXPECT
  // because gtest's ASSERT macros cannot be used in a function that returns a value.
  EXPECT_EQ(b.v.size(), 3224u);
  b.zeros(868).crc();
  EXPECT_EQ(b.v.size(), 4096u);
  return b.v;
}

// Two blobs at the start of the blobs, the second ending at blobs_end.
constexpr uint64_t BASE_BLOBS_END = FIRST_BLOB + (28 + 100) + (28 + 200);
std::vector<HandRecord> base_records() {
  std::vector<HandRecord> r(32);
  // Target 0's blob runs from 8216 to 8344 and target 1's from there to 8572, each 28 bytes longer
  // than its original. Target 2 has no blob, which leaves it free for the refusal cases to give it
  // one.
  r[0] = {1000, 5000, 2, FIRST_BLOB, 100, 0xAAAA0000u, 120, 0xBBBB0000u, {{120, 7}, {90, 8}}};
  r[1] = {7000, 300, 1, FIRST_BLOB + 128, 200, 0xAAAA0001u, 0, 0, {}};
  r[2] = {9000, 64, 0, 0, 0, 0, 0, 0, {}};
  return r;
}

// decode_slot is given no length, so `bytes` must hold a full slot. Look at `valid` before using
// the returned state.
SlotState slot_of(const std::vector<uint8_t>& bytes, bool* valid, uint64_t first_blob = FIRST_BLOB) {
  SlotState slot{};
  *valid = decode_slot(bytes.data(), first_blob, &slot);
  return slot;
}

TEST(UndoFormat, SlotDecodeReadsEveryFieldWhereTheLayoutPutsIt) {
  std::vector<HandRecord> records = base_records();
  // The last record, at 24 + 31 * 100 = 3124, ends exactly where the unused bytes begin. Its
  // history is full and its numbers differ from each other, so a wrong stride or two swapped
  // fields show up. It shares target 0's blob, which the decoder accepts.
  records[31] = {0xFFFFFFF0u, 0x01020304u, 2, FIRST_BLOB, 100, 0x11223344u, 0x55667788u, 0x99AABBCCu,
                 {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}, {13, 14}, {15, 16}}};
  std::vector<uint8_t> bytes = hand_slot(0xC0FFEE01u, BASE_BLOBS_END, records);
  bool valid = false;
  SlotState slot = slot_of(bytes, &valid);
  // Stops here on a refusal, as the fields of a refused slot would only add misleading failures.
  ASSERT_TRUE(valid);
  EXPECT_EQ(slot.sequence, 0xC0FFEE01u);
  EXPECT_EQ(slot.blobs_end, BASE_BLOBS_END);
  for (size_t t = 0; t < 32; ++t) {
    SCOPED_TRACE(t);
    const HandRecord& r = records[t];
    const TargetRecord& got = slot.targets[t];
    EXPECT_EQ(got.offset, r.offset);
    EXPECT_EQ(got.size, r.size);
    EXPECT_EQ(static_cast<int>(got.status), r.status);
    EXPECT_EQ(got.blob, r.blob);
    EXPECT_EQ(got.original, (Picture{r.original_length, r.original_crc}));
    EXPECT_EQ(got.holds, (Picture{r.holds_length, r.holds_crc}));
    for (size_t i = 0; i < 8; ++i) {
      // Places beyond the stored history must read as {0, 0}, the mark of an empty place.
      Picture expected = i < r.earlier.size() ? Picture{r.earlier[i].first, r.earlier[i].second}
                                              : Picture{0, 0};
      EXPECT_EQ(got.earlier[i], expected) << "earlier " << i;
    }
  }
}

// Every target set, every status, histories of every length.
SlotState full_state() {
  SlotState s{};
  s.sequence = 0xFFFFFFFEu;
  uint64_t blob = FIRST_BLOB;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    TargetRecord& r = s.targets[t];
    uint32_t n = static_cast<uint32_t>(t);
    r.offset = 0x10000u * n + 17;
    r.size = 0x800u + n;
    r.status = static_cast<TargetStatus>(t % 3);
    // Every fourth target, 3, 7 and so on to 31, stays without a blob. Its original must then stay
    // zero as well, or the decoder refuses the slot.
    if (t % 4 != 3) {
      r.blob = blob;
      r.original = Picture{40 + n, 0xA0000000u + n};
      // Blobs lie end to end: target 0's original of 40 bytes takes 68, so target 1's blob starts
      // at 8216 + 68 = 8284.
      blob += blob_size(r.original.length);
    }
    if (r.status == TargetStatus::Holds) r.holds = Picture{60 + n, 0xB0000000u + n};
    // The history length goes round with the target number: target 0 has none, and the target
    // numbered PICTURE_HISTORY is the first with a full one.
    for (int i = 0; i < t % (PICTURE_HISTORY + 1); ++i)
      r.earlier[i] = Picture{70 + n + uint32_t(i), 0xC0000000u + 16 * n + uint32_t(i)};
  }
  // The last blob ends exactly here, the furthest the decoder allows.
  s.blobs_end = blob;
  return s;
}

// Compares field by field instead of byte by byte, so a failure names the target and the field.
void expect_same_state(const SlotState& a, const SlotState& b) {
  EXPECT_EQ(a.sequence, b.sequence);
  EXPECT_EQ(a.blobs_end, b.blobs_end);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    SCOPED_TRACE(t);
    const TargetRecord& x = a.targets[t];
    const TargetRecord& y = b.targets[t];
    EXPECT_EQ(x.offset, y.offset);
    EXPECT_EQ(x.size, y.size);
    EXPECT_EQ(x.status, y.status);
    EXPECT_EQ(x.blob, y.blob);
    EXPECT_EQ(x.original, y.original);
    EXPECT_EQ(x.holds, y.holds);
    for (int i = 0; i < PICTURE_HISTORY; ++i) EXPECT_EQ(x.earlier[i], y.earlier[i]) << i;
  }
}

// Shows that nothing is lost between encoder and decoder. A mistake made alike in both would pass
// here; the comparisons with hand-made bytes are what catch that.
TEST(UndoFormat, SlotRoundTripOfAFullStateWithHistory) {
  SlotState state = full_state();
  uint8_t out[SLOT_SIZE];
  std::memset(out, 0xAA, sizeof out);  // the unused bytes must come out zero
  encode_slot(state, out);
  SlotState back{};
  // The decoder refuses unused bytes that are not zero, so acceptance also shows that the encoder
  // cleared the 0xAA left there.
  ASSERT_TRUE(decode_slot(out, FIRST_BLOB, &back));
  expect_same_state(back, state);
}

TEST(UndoFormat, SlotEncodeWritesTheHandMadeBytes) {
  std::vector<HandRecord> records = base_records();
  SlotState state{};
  state.sequence = 0x01020304u;
  state.blobs_end = BASE_BLOBS_END;
  // Copies the hand records into the codec's types one field at a time, so both sides of the final
  // comparison start from the same numbers.
  for (size_t t = 0; t < records.size(); ++t) {
    const HandRecord& r = records[t];
    TargetRecord& x = state.targets[t];
    x.offset = r.offset;
    x.size = r.size;
    x.status = static_cast<TargetStatus>(r.status);
    x.blob = r.blob;
    x.original = {r.original_length, r.original_crc};
    x.holds = {r.holds_length, r.holds_crc};
    for (size_t i = 0; i < r.earlier.size(); ++i)
      x.earlier[i] = {r.earlier[i].first, r.earlier[i].second};
  }
  uint8_t out[SLOT_SIZE];
  std::memset(out, 0xAA, sizeof out);
  encode_slot(state, out);
  std::vector<uint8_t> bytes(out, out + sizeof out);
  // A few fields by their offsets, so a mismatch below names its place.
  EXPECT_EQ(le32_at(bytes, 8), 0x01020304u);
  EXPECT_EQ(le32_at(bytes, 12), 32u);
  EXPECT_EQ(le32_at(bytes, 16), static_cast<uint32_t>(BASE_BLOBS_END));
  // Record 1 starts at 24 + 100 = 124; the last term of each sum is the field's place inside its
  // record.
  EXPECT_EQ(le32_at(bytes, 24 + 100 + 0), 7000u);       // target 1 offset
  EXPECT_EQ(bytes[24 + 100 + 8], 1);                    // target 1 status
  EXPECT_EQ(le32_at(bytes, 24 + 100 + 12), FIRST_BLOB + 128);  // target 1 blob, low half
  EXPECT_EQ(le32_at(bytes, 24 + 20), 100u);             // target 0 original length
  EXPECT_EQ(le32_at(bytes, 24 + 28), 120u);             // target 0 picture length
  EXPECT_EQ(le32_at(bytes, 24 + 36 + 8), 90u);          // target 0 second earlier length
  EXPECT_EQ(le32_at(bytes, 4092), Bytes::crc_of(bytes, 4092));
  // Compares all 4096 bytes, including the zeros after each status and the unused stretch that the
  // checks above leave out.
  EXPECT_EQ(bytes, hand_slot(0x01020304u, BASE_BLOBS_END, records));
}

// One change to a valid slot and whether the decoder must still accept it.
struct SlotCase {
  const char* name;
  // Edits a fresh slot in place; it runs before the checksum is put right.
  std::function<void(std::vector<uint8_t>&)> change;
  bool fix_checksum;  // so that only the changed rule can refuse it
  bool valid;
};

constexpr size_t RECORD_0 = 24;
constexpr size_t RECORD_2 = 24 + 2 * 100;

// Most rows come in pairs on either side of a limit. A blob takes its length + 28 bytes, so 10
// bytes placed 38 before blobs_end fit and 37 before do not. Target 0's blob at 8216 may claim up
// to 328 bytes, as 8216 + 28 + 328 = 8572, even though it then overlaps target 1's; 329 is
// refused.
TEST(UndoFormat, SlotDecodeRefusesWhatBreaksTheLayout) {
  auto set_u32 = [](size_t at, uint32_t v) {
    // Captured by value, because the returned function runs long after `at` and `v` are gone.
    return [=](std::vector<uint8_t>& b) { put_le32_at(b, at, v); };
  };
  auto set_u64 = [](size_t at, uint64_t v) {
    return [=](std::vector<uint8_t>& b) { put_le64_at(b, at, v); };
  };
  auto set_u8 = [](size_t at, uint8_t v) { return [=](std::vector<uint8_t>& b) { b[at] = v; }; };
  // Target 2 (no blob) names one of `length` bytes at `blob`.
  auto blob_of_2 = [](uint64_t blob, uint32_t length) {
    return [=](std::vector<uint8_t>& b) {
      put_le64_at(b, RECORD_2 + 12, blob);
      put_le32_at(b, RECORD_2 + 20, length);
    };
  };
  const SlotCase cases[] = {
      {"as made", [](std::vector<uint8_t>&) {}, false, true},
      {"wrong mark", set_u8(7, 'X'), true, false},
      {"31 targets", set_u32(12, 31), true, false},
      {"33 targets", set_u32(12, 33), true, false},
      {"status 2", set_u8(RECORD_2 + 8, 2), true, true},
      {"status 3", set_u8(RECORD_2 + 8, 3), true, false},
      {"status 255", set_u8(RECORD_2 + 8, 255), true, false},
      {"byte after status", set_u8(RECORD_0 + 9, 1), true, false},
      {"third byte after status", set_u8(RECORD_0 + 11, 0x80), true, false},
      {"first unused byte", set_u8(3224, 1), true, false},
      {"last unused byte", set_u8(4091, 1), true, false},
      {"byte flipped in the first half", [](std::vector<uint8_t>& b) { b[100] ^= 1; }, false, false},
      {"byte flipped in the second half", [](std::vector<uint8_t>& b) { b[3000] ^= 4; }, false,
       false},
      {"second half zeros",
       [](std::vector<uint8_t>& b) { std::fill(b.begin() + 2048, b.end(), uint8_t{0}); }, false,
       false},
      {"checksum flipped", [](std::vector<uint8_t>& b) { b[4095] ^= 0x80; }, false, false},
      {"sequence anything", set_u32(8, 0xFFFFFFFFu), true, true},
      {"blobs_end past any file", set_u64(16, uint64_t{1} << 40), true, true},
      {"blobs_end before the blobs", [](std::vector<uint8_t>& b) {
         for (size_t t = 0; t < 2; ++t) {  // no blob named, so only blobs_end is wrong
           put_le64_at(b, 24 + t * 100 + 12, 0);
           // Eight bytes clear the original's length and checksum together; either one left
           // without a blob would be a second reason to refuse.
           put_le64_at(b, 24 + t * 100 + 20, 0);
         }
         put_le64_at(b, 16, FIRST_BLOB - 1);
       }, true, false},
      {"no blobs, blobs_end at their start", [](std::vector<uint8_t>& b) {
         for (size_t t = 0; t < 2; ++t) {
           put_le64_at(b, 24 + t * 100 + 12, 0);
           put_le64_at(b, 24 + t * 100 + 20, 0);
         }
         // With no blobs, blobs_end equal to the first blob's position is the lowest value
         // allowed; the row above is one less.
         put_le64_at(b, 16, FIRST_BLOB);
       }, true, true},
      {"blob one byte before the blobs", blob_of_2(FIRST_BLOB - 1, 10), true, false},
      {"blob in the slots", blob_of_2(24, 10), true, false},
      {"blob ending at blobs_end", blob_of_2(BASE_BLOBS_END - 38, 10), true, true},
      {"blob one byte past blobs_end", blob_of_2(BASE_BLOBS_END - 37, 10), true, false},
      {"blob at blobs_end", blob_of_2(BASE_BLOBS_END, 0), true, false},
      {"blob length past blobs_end", set_u32(RECORD_0 + 20, 100 + 228 + 1), true, false},
      {"blob length up to blobs_end", set_u32(RECORD_0 + 20, 100 + 228), true, true},
      {"blob whose end wraps", [](std::vector<uint8_t>& b) {
         // The blob starts at 2^64 - 11 and takes 128 bytes, so its end computed in 64 bits wraps
         // to 117. A plain test of end <= blobs_end would let it through.
         put_le64_at(b, 16, ~uint64_t{0});
         put_le64_at(b, RECORD_2 + 12, ~uint64_t{0} - 10);
         put_le32_at(b, RECORD_2 + 20, 100);
       }, true, false},
      {"no blob but an original", set_u32(RECORD_2 + 20, 5), true, false},
      {"no blob but an original checksum", set_u32(RECORD_2 + 24, 5), true, false},
      {"no blob, holds a picture", [](std::vector<uint8_t>& b) {
         // A target can hold a picture with no blob saved for it; only the original's fields are
         // tied to the blob.
         b[RECORD_2 + 8] = 2;
         put_le32_at(b, RECORD_2 + 28, 50);
         put_le32_at(b, RECORD_2 + 32, 0x1234);
       }, true, true},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = hand_slot(9, BASE_BLOBS_END, base_records());
    c.change(bytes);
    // Left out for the rows that damage bytes at random, where the stale checksum is itself the
    // reason to refuse.
    if (c.fix_checksum) fix_crc(bytes, 4092);
    // Starts as the opposite of what is expected, so a result that was never written cannot pass.
    bool valid = !c.valid;
    slot_of(bytes, &valid);
    EXPECT_EQ(valid, c.valid);
  }
}

TEST(UndoFormat, SlotDecodeMeasuresBlobsFromTheFirstBlobGiven) {
  // The same bytes in a converted file whose blobs start further on.
  std::vector<uint8_t> bytes = hand_slot(9, BASE_BLOBS_END, base_records());
  bool valid = false;
  slot_of(bytes, &valid, FIRST_BLOB);
  EXPECT_TRUE(valid);
  // One byte further on, target 0's blob at 8216 lies before the first allowed position, 8217.
  slot_of(bytes, &valid, FIRST_BLOB + 1);
  EXPECT_FALSE(valid);
}

struct ChoiceCase {
  const char* name;
  bool a_valid;
  uint32_t a_sequence;
  bool b_valid;
  uint32_t b_sequence;
  SlotChoice expected;
};

// Validity comes before sequence: a valid A with 1 beats an invalid B with 2. Between two valid
// slots, later is judged across the 32-bit wrap, so 0 follows 0xFFFFFFFF, while 0x7FFFFFFF still
// counts as later than 5. Equal sequences give A.
TEST(UndoFormat, ChooseSlotTakesTheLaterValidOne) {
  const ChoiceCase cases[] = {
      {"neither valid", false, 1, false, 2, SlotChoice::Neither},
      {"only A", true, 1, false, 2, SlotChoice::A},
      {"only B", false, 2, true, 1, SlotChoice::B},
      {"B later", true, 1, true, 2, SlotChoice::B},
      {"A later", true, 2, true, 1, SlotChoice::A},
      {"B wrapped to 0", true, 0xFFFFFFFFu, true, 0, SlotChoice::B},
      {"A wrapped to 0", true, 0, true, 0xFFFFFFFFu, SlotChoice::A},
      {"B far on, not wrapped", true, 5, true, 0x7FFFFFFFu, SlotChoice::B},
      {"equal", true, 7, true, 7, SlotChoice::A},
  };
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.name);
    SlotState a{};
    SlotState b{};
    a.sequence = c.a_sequence;
    b.sequence = c.b_sequence;
    EXPECT_EQ(choose_slot(c.a_valid, a, c.b_valid, b), c.expected);
  }
}

// Ways in which the write of a slot can go wrong, from nothing at all to a second half that never
// arrived.
enum class Tear { None, FlippedFirstHalf, FlippedSecondHalf, SecondHalfZeros };

// Byte 40 lies in the first record and byte 3500 in the unused stretch, so damage outside the
// records has to be noticed too. Zeroing the second half also wipes the checksum at 4092.
void tear(uint8_t slot[SLOT_SIZE], Tear how) {
  if (how == Tear::FlippedFirstHalf) slot[40] ^= 0x01;
  if (how == Tear::FlippedSecondHalf) slot[3500] ^= 0x01;
  if (how == Tear::SecondHalfZeros) std::memset(slot + SLOT_SIZE / 2, 0, SLOT_SIZE / 2);
}

struct TornCase {
  const char* name;
  uint32_t a_sequence;
  Tear a_tear;
  uint32_t b_sequence;
  Tear b_tear;
  SlotChoice expected;
};

// Takes the whole path from encoding through damage and decoding to the choice. A torn newer slot
// must lose to the older whole one, also when the newer one's sequence had just wrapped to 0.
TEST(UndoFormat, TornSlotLeavesTheOtherStanding) {
  const TornCase cases[] = {
      {"both whole", 7, Tear::None, 8, Tear::None, SlotChoice::B},
      {"newer B flipped in its second half", 7, Tear::None, 8, Tear::FlippedSecondHalf,
       SlotChoice::A},
      {"newer B cut to zeros", 7, Tear::None, 8, Tear::SecondHalfZeros, SlotChoice::A},
      {"newer A flipped in its first half", 9, Tear::FlippedFirstHalf, 8, Tear::None,
       SlotChoice::B},
      {"both torn", 7, Tear::SecondHalfZeros, 8, Tear::FlippedSecondHalf, SlotChoice::Neither},
      {"sequence wraps", 0xFFFFFFFFu, Tear::None, 0, Tear::None, SlotChoice::B},
      {"sequence wraps, wrapped one torn", 0xFFFFFFFFu, Tear::None, 0, Tear::SecondHalfZeros,
       SlotChoice::A},
  };
  for (const TornCase& c : cases) {
    SCOPED_TRACE(c.name);
    SlotState a = full_state();
    SlotState b = full_state();
    a.sequence = c.a_sequence;
    b.sequence = c.b_sequence;
    // Sets a status in B separately from A, beyond the sequence numbers.
    b.targets[4].status = TargetStatus::Holds;
    uint8_t a_bytes[SLOT_SIZE];
    uint8_t b_bytes[SLOT_SIZE];
    encode_slot(a, a_bytes);
    encode_slot(b, b_bytes);
    tear(a_bytes, c.a_tear);
    tear(b_bytes, c.b_tear);
    SlotState a_read{};
    SlotState b_read{};
    bool a_valid = decode_slot(a_bytes, FIRST_BLOB, &a_read);
    bool b_valid = decode_slot(b_bytes, FIRST_BLOB, &b_read);
    // Checked before the choice, so a failure shows whether the decoder or choose_slot went wrong.
    EXPECT_EQ(a_valid, c.a_tear == Tear::None);
    EXPECT_EQ(b_valid, c.b_tear == Tear::None);
    EXPECT_EQ(choose_slot(a_valid, a_read, b_valid, b_read), c.expected);
  }
}

// The list before, the picture to remember and the list after, newest first; places not listed are
// empty.
struct RememberCase {
  const char* name;
  std::vector<Picture> before;
  Picture picture;
  std::vector<Picture> after;
};

// Two pictures are the same only if length and checksum both match: {1, 2} goes in front of {1, 1}
// and both stay. A length of 0 means no picture, so {0, 9} leaves the list alone whatever its
// checksum.
TEST(UndoFormat, RememberPictureKeepsNewestFirstWithoutRepeats) {
  std::vector<Picture> full;
  for (uint32_t i = 1; i <= PICTURE_HISTORY; ++i) full.push_back({i, 100 + i});
  std::vector<Picture> new_then_full_less_last = {{50, 5}};
  // Leaving out the last element keeps the list at PICTURE_HISTORY entries: the new picture pushes
  // out the oldest.
  new_then_full_less_last.insert(new_then_full_less_last.end(), full.begin(), full.end() - 1);
  std::vector<Picture> last_moved_to_front = {full.back()};
  // Here the last element is left out because it already stands in front; the same pictures remain
  // and only their order changes.
  last_moved_to_front.insert(last_moved_to_front.end(), full.begin(), full.end() - 1);
  const RememberCase cases[] = {
      {"into an empty list", {}, {5, 1}, {{5, 1}}},
      {"a new one in front", {{1, 1}, {2, 2}}, {3, 3}, {{3, 3}, {1, 1}, {2, 2}}},
      {"one further down moves to the front", {{1, 1}, {2, 2}, {3, 3}}, {2, 2},
       {{2, 2}, {1, 1}, {3, 3}}},
      {"the front one again", {{1, 1}, {2, 2}}, {1, 1}, {{1, 1}, {2, 2}}},
      {"same length, other checksum", {{1, 1}}, {1, 2}, {{1, 2}, {1, 1}}},
      {"full: the oldest drops", full, {50, 5}, new_then_full_less_last},
      {"full: the oldest again drops nothing", full, full.back(), last_moved_to_front},
      {"no picture changes nothing", {{1, 1}, {2, 2}}, {0, 9}, {{1, 1}, {2, 2}}},
  };
  for (const RememberCase& c : cases) {
    SCOPED_TRACE(c.name);
    Picture earlier[PICTURE_HISTORY] = {};
    for (size_t i = 0; i < c.before.size(); ++i) earlier[i] = c.before[i];
    remember_picture(earlier, c.picture);
    // Looks at the whole array and not just the listed entries, so a repeat left behind further
    // down is noticed.
    for (size_t i = 0; i < size_t(PICTURE_HISTORY); ++i) {
      Picture expected = i < c.after.size() ? c.after[i] : Picture{0, 0};
      EXPECT_EQ(earlier[i], expected) << i;
    }
  }
}

// ---- blob heads

std::vector<uint8_t> hand_blob_head(uint32_t target, uint32_t offset, uint32_t size,
                                    uint32_t length) {
  // The mark and four numbers take 20 bytes and the checksum over them 4 more, so a blob head is
  // 24 bytes long.
  return Bytes().text("BLOB").u32(target).u32(offset).u32(size).u32(length).crc().v;
}

TEST(UndoFormat, BlobHeadRoundTripAndItsBytes) {
  // 31 is the highest target number, and the other fields have differing bytes so that swapped
  // fields or byte orders show.
  BlobHead head{31, 0x01020304u, 0x0A0B0C0Du, 0x00112233u};
  uint8_t out[BLOB_HEAD_SIZE];
  encode_blob_head(head, out);
  std::vector<uint8_t> bytes(out, out + sizeof out);
  EXPECT_EQ(le32_at(bytes, 4), 31u);
  EXPECT_EQ(le32_at(bytes, 16), 0x00112233u);
  EXPECT_EQ(bytes, hand_blob_head(31, 0x01020304u, 0x0A0B0C0Du, 0x00112233u));
  BlobHead back{};
  ASSERT_TRUE(decode_blob_head(out, &back));
  EXPECT_EQ(back.target, head.target);
  EXPECT_EQ(back.offset, head.offset);
  EXPECT_EQ(back.size, head.size);
  EXPECT_EQ(back.length, head.length);
}

struct BlobHeadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool valid;
};

// Two kinds of refusal: flipped bytes are caught by the checksum, while a wrong mark or a target
// above 31 must be refused although the checksum is right.
TEST(UndoFormat, BlobHeadDecodeRefusesWhatDoesNotCheck) {
  std::vector<uint8_t> good = hand_blob_head(3, 4096, 9000, 700);
  std::vector<uint8_t> wrong_mark = good;
  wrong_mark[0] = 'b';
  // With the checksum put right, only the check of the mark can refuse this one.
  fix_crc(wrong_mark, 20);
  std::vector<uint8_t> slot_mark = Bytes().text("SLOT").u32(3).u32(4096).u32(9000).u32(700).crc().v;
  const BlobHeadCase cases[] = {
      {"as made", good, true},
      {"target 31", hand_blob_head(31, 4096, 9000, 700), true},
      {"wrong mark, checksum right", wrong_mark, false},
      {"another mark", slot_mark, false},
      {"length flipped", flipped(good, 17), false},
      {"offset flipped", flipped(good, 8), false},
      {"checksum flipped", flipped(good, 22), false},
      {"target 32", hand_blob_head(32, 4096, 9000, 700), false},
      {"target 0xFFFFFFFF", hand_blob_head(0xFFFFFFFFu, 4096, 9000, 700), false},
  };
  for (const BlobHeadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // decode_blob_head is given no length, so a row of the wrong size must not reach it.
    ASSERT_EQ(c.bytes.size(), BLOB_HEAD_SIZE);
    BlobHead head{};
    EXPECT_EQ(decode_blob_head(c.bytes.data(), &head), c.valid);
    if (c.valid) {
      EXPECT_EQ(head.target, le32_at(c.bytes, 4));
      EXPECT_EQ(head.length, 700u);
    }
  }
}

// With slots at 24 the second starts at 4120 and the blobs at 24 + 2 * 4096 = 8216.
TEST(UndoFormat, PositionsOfTheParts) {
  EXPECT_EQ(slot_position(24, 0), 24u);
  EXPECT_EQ(slot_position(24, 1), 24u + 4096);
  EXPECT_EQ(blobs_start(24), FIRST_BLOB);
  // The sum has to be made in 64 bits; in 32 bits the largest length + 28 would wrap to 27.
  EXPECT_EQ(blob_size(0xFFFFFFFFu), 0xFFFFFFFFull + 28);
}

}  // namespace
