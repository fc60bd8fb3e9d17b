#include "undo/undo_format.h"

#include <cstring>

#include "archive/little_endian.h"
#include "durable/crc32.h"
#include "durable/zero_bytes.h"

namespace {

// Header fields.
constexpr size_t HEADER_SLOTS_AT_FIELD = 12;
constexpr size_t HEADER_CRC_FIELD = 20;
// The earlier releases' header: the magic and the version.
constexpr size_t EARLIER_HEADER_SIZE = UNDO_VERSION_FIELD + 4;

// Slot fields.
constexpr size_t SLOT_SEQUENCE_FIELD = 8;
constexpr size_t SLOT_COUNT_FIELD = 12;
constexpr size_t SLOT_BLOBS_END_FIELD = 16;
constexpr size_t SLOT_UNUSED_FIELD =
    SLOT_TARGETS_FIELD + WEATHER_TARGET_COUNT * SLOT_TARGET_RECORD_SIZE;

// Target record fields.
constexpr size_t RECORD_OFFSET_FIELD = 0;
constexpr size_t RECORD_SIZE_FIELD = 4;
constexpr size_t RECORD_STATUS_FIELD = 8;
constexpr size_t RECORD_PADDING_FIELD = 9;
constexpr size_t RECORD_PADDING_SIZE = 3;
constexpr size_t RECORD_BLOB_FIELD = 12;
constexpr size_t RECORD_ORIGINAL_FIELD = 20;
constexpr size_t RECORD_HOLDS_FIELD = 28;
constexpr size_t RECORD_EARLIER_FIELD = 36;
constexpr size_t PICTURE_SIZE = 8;
static_assert(RECORD_EARLIER_FIELD + PICTURE_HISTORY * PICTURE_SIZE == SLOT_TARGET_RECORD_SIZE,
              "the history ends the record");

// Blob head fields.
constexpr size_t BLOB_TARGET_FIELD = 4;
constexpr size_t BLOB_OFFSET_FIELD = 8;
constexpr size_t BLOB_SIZE_FIELD = 12;
constexpr size_t BLOB_LENGTH_FIELD = 16;
constexpr size_t BLOB_HEAD_CRC_FIELD = 20;
static_assert(BLOB_HEAD_CRC_FIELD + 4 == BLOB_HEAD_SIZE, "the head ends with its checksum");

uint32_t crc_of(const uint8_t* bytes, size_t length) {
  return crc32_continue(crc32_start(), bytes, length);
}

void write_picture(uint8_t* p, const Picture& picture) {
  write_le32(p, picture.length);
  write_le32(p + 4, picture.crc);
}

Picture read_picture(const uint8_t* p) { return Picture{read_le32(p), read_le32(p + 4)}; }

void encode_record(const TargetRecord& record, uint8_t* out) {
  write_le32(out + RECORD_OFFSET_FIELD, record.offset);
  write_le32(out + RECORD_SIZE_FIELD, record.size);
  out[RECORD_STATUS_FIELD] = static_cast<uint8_t>(record.status);
  std::memset(out + RECORD_PADDING_FIELD, 0, RECORD_PADDING_SIZE);
  write_le64(out + RECORD_BLOB_FIELD, record.blob);
  write_picture(out + RECORD_ORIGINAL_FIELD, record.original);
  write_picture(out + RECORD_HOLDS_FIELD, record.holds);
  for (int i = 0; i < PICTURE_HISTORY; ++i)
    write_picture(out + RECORD_EARLIER_FIELD + i * PICTURE_SIZE, record.earlier[i]);
}

// A blob of `length` bytes at `blob` lies inside first_blob .. blobs_end;
// blobs_end >= first_blob is known. No sum that could wrap.
bool blob_inside(uint64_t blob, uint32_t length, uint64_t first_blob, uint64_t blobs_end) {
  return blob >= first_blob && blob <= blobs_end && blob_size(length) <= blobs_end - blob;
}

// False when the record's own bytes break the layout. A record with no
// blob (0) must also name no original: an original without its bytes could
// neither be put back nor told from the application's, so such a record
// cannot have come from a run; a slot holding one is not trusted.
bool decode_record(const uint8_t* in, uint64_t first_blob, uint64_t blobs_end,
                   TargetRecord* record) {
  uint8_t status = in[RECORD_STATUS_FIELD];
  if (status > static_cast<uint8_t>(TargetStatus::Holds)) return false;
  if (!all_zero(in + RECORD_PADDING_FIELD, RECORD_PADDING_SIZE)) return false;
  record->offset = read_le32(in + RECORD_OFFSET_FIELD);
  record->size = read_le32(in + RECORD_SIZE_FIELD);
  record->status = static_cast<TargetStatus>(status);
  record->blob = read_le64(in + RECORD_BLOB_FIELD);
  record->original = read_picture(in + RECORD_ORIGINAL_FIELD);
  record->holds = read_picture(in + RECORD_HOLDS_FIELD);
  for (int i = 0; i < PICTURE_HISTORY; ++i)
    record->earlier[i] = read_picture(in + RECORD_EARLIER_FIELD + i * PICTURE_SIZE);
  if (record->blob == 0) return record->original == Picture{0, 0};
  return blob_inside(record->blob, record->original.length, first_blob, blobs_end);
}

}  // namespace

HeaderDecode decode_header(const uint8_t* bytes, size_t available, UndoHeader* header) {
  size_t magic_seen = available < sizeof UNDO_MAGIC ? available : sizeof UNDO_MAGIC;
  if (magic_seen != 0 && std::memcmp(bytes, UNDO_MAGIC, magic_seen) != 0)
    return HeaderDecode::NotUndoFile;
  if (available < EARLIER_HEADER_SIZE) return HeaderDecode::CutShort;
  uint32_t version = read_le32(bytes + UNDO_VERSION_FIELD);
  if (header != nullptr) *header = UndoHeader{version, 0};
  if (version == 0) return HeaderDecode::NotUndoFile;
  if (version < UNDO_VERSION_SLOTS) return HeaderDecode::Earlier;
  // A later release's header may differ past the version: no checksum of ours judges it.
  if (version > UNDO_VERSION_SLOTS) return HeaderDecode::Newer;
  if (available < UNDO_HEADER_SIZE) return HeaderDecode::CutShort;
  if (read_le32(bytes + HEADER_CRC_FIELD) != crc_of(bytes, HEADER_CRC_FIELD))
    return HeaderDecode::Damaged;
  uint64_t slots_at = read_le64(bytes + HEADER_SLOTS_AT_FIELD);
  if (slots_at < UNDO_HEADER_SIZE) return HeaderDecode::Damaged;
  if (header != nullptr) header->slots_at = slots_at;
  return HeaderDecode::Slots;
}

void encode_header(uint64_t slots_at, uint8_t out[UNDO_HEADER_SIZE]) {
  std::memcpy(out, UNDO_MAGIC, sizeof UNDO_MAGIC);
  write_le32(out + UNDO_VERSION_FIELD, UNDO_VERSION_SLOTS);
  write_le64(out + HEADER_SLOTS_AT_FIELD, slots_at);
  write_le32(out + HEADER_CRC_FIELD, crc_of(out, HEADER_CRC_FIELD));
}

void encode_slot(const SlotState& slot, uint8_t out[SLOT_SIZE]) {
  std::memset(out, 0, SLOT_SIZE);
  std::memcpy(out, SLOT_MARK, sizeof SLOT_MARK);
  write_le32(out + SLOT_SEQUENCE_FIELD, slot.sequence);
  write_le32(out + SLOT_COUNT_FIELD, WEATHER_TARGET_COUNT);
  write_le64(out + SLOT_BLOBS_END_FIELD, slot.blobs_end);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    encode_record(slot.targets[t], out + SLOT_TARGETS_FIELD + t * SLOT_TARGET_RECORD_SIZE);
  write_le32(out + SLOT_CRC_FIELD, crc_of(out, SLOT_CRC_FIELD));
}

bool decode_slot(const uint8_t bytes[SLOT_SIZE], uint64_t first_blob, SlotState* slot) {
  if (std::memcmp(bytes, SLOT_MARK, sizeof SLOT_MARK) != 0) return false;
  if (read_le32(bytes + SLOT_CRC_FIELD) != crc_of(bytes, SLOT_CRC_FIELD)) return false;
  if (read_le32(bytes + SLOT_COUNT_FIELD) != uint32_t{WEATHER_TARGET_COUNT}) return false;
  if (!all_zero(bytes + SLOT_UNUSED_FIELD, SLOT_CRC_FIELD - SLOT_UNUSED_FIELD)) return false;
  uint64_t blobs_end = read_le64(bytes + SLOT_BLOBS_END_FIELD);
  if (blobs_end < first_blob) return false;
  slot->sequence = read_le32(bytes + SLOT_SEQUENCE_FIELD);
  slot->blobs_end = blobs_end;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!decode_record(bytes + SLOT_TARGETS_FIELD + t * SLOT_TARGET_RECORD_SIZE, first_blob,
                       blobs_end, &slot->targets[t]))
      return false;
  }
  return true;
}

SlotChoice choose_slot(bool a_valid, const SlotState& a, bool b_valid, const SlotState& b) {
  if (a_valid && b_valid) {
    // Commits alternate and count up, so equal numbers come from no run of
    // ours. A is taken so the choice is the same on every read, and the next
    // commit, into B, leaves the slot that was chosen standing.
    return sequence_after(b.sequence, a.sequence) ? SlotChoice::B : SlotChoice::A;
  }
  if (a_valid) return SlotChoice::A;
  if (b_valid) return SlotChoice::B;
  return SlotChoice::Neither;
}

void remember_picture(Picture earlier[PICTURE_HISTORY], const Picture& picture) {
  if (picture.length == 0) return;
  // Where it is now, or the last place, whose picture drops out when the list is full.
  int from = PICTURE_HISTORY - 1;
  for (int i = 0; i < PICTURE_HISTORY; ++i) {
    if (earlier[i] == picture) {
      from = i;
      break;
    }
  }
  for (int i = from; i > 0; --i) earlier[i] = earlier[i - 1];
  earlier[0] = picture;
}

void encode_blob_head(const BlobHead& head, uint8_t out[BLOB_HEAD_SIZE]) {
  std::memcpy(out, BLOB_MARK, sizeof BLOB_MARK);
  write_le32(out + BLOB_TARGET_FIELD, head.target);
  write_le32(out + BLOB_OFFSET_FIELD, head.offset);
  write_le32(out + BLOB_SIZE_FIELD, head.size);
  write_le32(out + BLOB_LENGTH_FIELD, head.length);
  write_le32(out + BLOB_HEAD_CRC_FIELD, crc_of(out, BLOB_HEAD_CRC_FIELD));
}

bool decode_blob_head(const uint8_t bytes[BLOB_HEAD_SIZE], BlobHead* head) {
  if (std::memcmp(bytes, BLOB_MARK, sizeof BLOB_MARK) != 0) return false;
  if (read_le32(bytes + BLOB_HEAD_CRC_FIELD) != crc_of(bytes, BLOB_HEAD_CRC_FIELD)) return false;
  uint32_t target = read_le32(bytes + BLOB_TARGET_FIELD);
  if (target >= uint32_t{WEATHER_TARGET_COUNT}) return false;
  head->target = target;
  head->offset = read_le32(bytes + BLOB_OFFSET_FIELD);
  head->size = read_le32(bytes + BLOB_SIZE_FIELD);
  head->length = read_le32(bytes + BLOB_LENGTH_FIELD);
  return true;
}
