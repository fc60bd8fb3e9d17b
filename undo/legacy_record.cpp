/*
 * Decodes the heads of journal records from a byte buffer, and encodes and decodes the FLOR
 * record. The mark picks the kind, the kind decides which fields are read, and the answer keeps
 * bytes that end too early apart from bytes no writer makes. A head is decoded without checking
 * the record's crc32, which is left to the caller, while a FLOR record is checked here.
 * record_size then gives the step to the next record.
 */
#include "undo/legacy_record.h"

#include <cstring>
#include <initializer_list>

#include "archive/entry_layout.h"
#include "archive/little_endian.h"
#include "durable/crc32.h"

namespace {

constexpr char SAVE_MARK[RECORD_MARK_SIZE] = {'S', 'A', 'V', 'E'};
constexpr char PLAN_MARK[RECORD_MARK_SIZE] = {'P', 'L', 'A', 'N'};
constexpr char HELD_MARK[RECORD_MARK_SIZE] = {'H', 'E', 'L', 'D'};
constexpr char COMMIT_MARK[RECORD_MARK_SIZE] = {'C', 'O', 'M', 'T'};
constexpr char ORIGINALS_MARK[RECORD_MARK_SIZE] = {'O', 'R', 'I', 'G'};
// Not among the kinds of kind_of_mark, so a FLOR record met where a journal record is expected
// decodes as NotARecord.
constexpr char FLOOR_MARK[RECORD_MARK_SIZE] = {'F', 'L', 'O', 'R'};
constexpr char PLACE_MARK[RECORD_MARK_SIZE] = {'P', 'L', 'A', 'C'};

const char* mark_of(RecordKind kind) {
  switch (kind) {
    case RecordKind::Save: return SAVE_MARK;
    case RecordKind::Plan: return PLAN_MARK;
    case RecordKind::Held: return HELD_MARK;
    case RecordKind::Commit: return COMMIT_MARK;
    case RecordKind::Originals: return ORIGINALS_MARK;
    case RecordKind::Place: return PLACE_MARK;
  }
  return COMMIT_MARK;
}

int count_targets(TargetSet targets) {
  int count = 0;
  // Bits past the target table are not counted, and the loops that read the fields skip them too,
  // so sizes and reads agree.
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) count += (targets & target_bit(t)) != 0;
  return count;
}

// The kind whose mark starts the `available` bytes; false when none can.
bool kind_of_mark(const uint8_t* bytes, size_t available, RecordKind* kind) {
  // Fewer than four bytes are compared as a prefix: a lone "PL" gives Plan though it may start
  // PLAC, which does no harm because decode_record_head then answers CutShort without using the
  // kind.
  size_t compared = available < RECORD_MARK_SIZE ? available : RECORD_MARK_SIZE;
  for (RecordKind k : {RecordKind::Save, RecordKind::Plan, RecordKind::Held, RecordKind::Commit,
                       RecordKind::Originals, RecordKind::Place})
    if (std::memcmp(bytes, mark_of(k), compared) == 0) {
      *kind = k;
      return true;
    }
  return false;
}

}  // namespace

void encode_floor_record(uint64_t floor, uint8_t out[FLOOR_RECORD_SIZE]) {
  std::memcpy(out, FLOOR_MARK, RECORD_MARK_SIZE);
  write_le64(out + FLOOR_FIELD, floor);
  // The crc32 covers the 12 bytes of mark and floor and fills the last 4 of the record's 16.
  write_le32(out + FLOOR_FIELD + 8, crc32_continue(crc32_start(), out, FLOOR_FIELD + 8));
}

FloorDecode decode_floor_record(const uint8_t* bytes, size_t available, uint64_t* floor) {
  if (available < RECORD_MARK_SIZE || std::memcmp(bytes, FLOOR_MARK, RECORD_MARK_SIZE) != 0)
    return FloorDecode::Absent;
  // Once the mark is there, a short or failing record is Damaged, not Absent, and `*floor` stays
  // untouched. The length is tested first so that the checksum stays within `available`.
  if (available < FLOOR_RECORD_SIZE ||
      read_le32(bytes + FLOOR_FIELD + 8) != crc32_continue(crc32_start(), bytes, FLOOR_FIELD + 8))
    return FloorDecode::Damaged;
  *floor = read_le64(bytes + FLOOR_FIELD);
  return FloorDecode::Whole;
}

// CutShort tells of the file's end only if `available` covers all bytes left or at least
// MAX_RECORD_HEAD_SIZE. `*head_size` is set on Whole alone; after other answers `*head` may be
// partly filled.
HeadDecode decode_record_head(const uint8_t* bytes, size_t available, RecordHead* head,
                              size_t* head_size) {
  RecordKind kind;
  // Without the test for zero, an empty compare would match the first kind.
  if (available == 0 || !kind_of_mark(bytes, available, &kind)) return HeadDecode::NotARecord;
  if (available < RECORD_MARK_SIZE) return HeadDecode::CutShort;
  *head = RecordHead{};
  head->kind = kind;
  switch (kind) {
    case RecordKind::Commit:
      if (available < COMMIT_HEAD_SIZE) return HeadDecode::CutShort;
      head->group_start = read_le64(bytes + COMMIT_GROUP_START_FIELD);
      head->group_crc = read_le32(bytes + COMMIT_GROUP_CRC_FIELD);
      head->flags = read_le32(bytes + COMMIT_FLAGS_FIELD);
      // A flag bit other than COMMIT_HOLDS_SAVES is refused: flags 0 and 1 pass, 2 does not.
      if ((head->flags & ~COMMIT_HOLDS_SAVES) != 0) return HeadDecode::NotARecord;
      *head_size = COMMIT_HEAD_SIZE;
      return HeadDecode::Whole;
    case RecordKind::Place: {
      if (available < PLAN_HEAD_SIZE) return HeadDecode::CutShort;
      head->targets = read_le32(bytes + TARGETS_FIELD);
      if (head->targets == 0) return HeadDecode::NotARecord;
      // Two targets make 8 + 2 * 8 = 24 bytes, and `at` below runs 8, 16, 24.
      size_t size = PLAN_HEAD_SIZE + 8 * static_cast<size_t>(count_targets(head->targets));
      if (available < size) return HeadDecode::CutShort;
      size_t at = PLAN_HEAD_SIZE;
      for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
        if (head->targets & target_bit(t)) {
          head->place_offset[t] = read_le32(bytes + at);
          head->place_size[t] = read_le32(bytes + at + 4);
          at += 8;
        }
      *head_size = size;
      return HeadDecode::Whole;
    }
    case RecordKind::Plan:
    case RecordKind::Held:
    case RecordKind::Originals: {
      static_assert(PLAN_HEAD_SIZE == HELD_CRCS_FIELD, "a HELD record is a PLAN with checksums");
      if (available < PLAN_HEAD_SIZE) return HeadDecode::CutShort;
      head->targets = read_le32(bytes + TARGETS_FIELD);
      if (head->targets == 0) return HeadDecode::NotARecord;
      size_t size = PLAN_HEAD_SIZE;
      bool with_crcs = kind != RecordKind::Plan;
      if (with_crcs) size += 4 * static_cast<size_t>(count_targets(head->targets));
      if (available < size) return HeadDecode::CutShort;
      size_t at = HELD_CRCS_FIELD;
      // Checksums are packed in the file but stored by target: with bits 0 and 2 set, the second
      // one, at byte 12, goes to held_crc[2].
      for (int t = 0; t < WEATHER_TARGET_COUNT && with_crcs; ++t)
        if (head->targets & target_bit(t)) {
          head->held_crc[t] = read_le32(bytes + at);
          at += 4;
        }
      *head_size = size;
      return HeadDecode::Whole;
    }
    case RecordKind::Save: break;
  }
  if (available <= SAVE_NAME_LENGTH_FIELD) return HeadDecode::CutShort;
  size_t name_length = bytes[SAVE_NAME_LENGTH_FIELD];
  // A name of 10 bytes gives a head of 5 + 10 + 12 = 27 bytes.
  size_t size = SAVE_NAME_FIELD + name_length + SAVE_FIELDS_SIZE;
  if (available < size) return HeadDecode::CutShort;
  std::memcpy(head->name, bytes + SAVE_NAME_FIELD, name_length);
  head->name[name_length] = '\0';
  const uint8_t* fields = bytes + SAVE_NAME_FIELD + name_length;
  head->offset = read_le32(fields + SAVE_OFFSET_AFTER_NAME);
  head->size = read_le32(fields + SAVE_SIZE_AFTER_NAME);
  head->saved_length = read_le32(fields + SAVE_LENGTH_AFTER_NAME);
  // Lengths and names that no writer makes: nothing after them can be found.
  if (std::memchr(head->name, '\0', name_length) != nullptr || head->size < PIXEL_BLOCK_OFFSET ||
      head->saved_length != changeable_stretch(head->size))
    return HeadDecode::NotARecord;
  *head_size = size;
  // Whole speaks for the head alone: the saved bytes after it may be cut off, which the caller
  // finds by comparing record_size with what is left.
  return HeadDecode::Whole;
}

uint64_t record_size(const RecordHead& head, size_t head_size) {
  // Summed in 64 bits, so a large saved length cannot wrap. A PLAN record has no data: 8 + 0 + 4 =
  // 12 bytes.
  uint64_t data = head.kind == RecordKind::Save ? head.saved_length : 0;
  return head_size + data + RECORD_CRC_SIZE;
}
