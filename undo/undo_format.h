#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/weather_targets.h"

// The bytes of the undo file: its header, its two state slots and its blobs
// (docs/undo-file.md, "Layout"). Only encoding and decoding here; nothing
// reads or writes a file.

constexpr const char* UNDO_FILE_PATH = "rm384a.dat.weather-undo";
// A new undo file is written here and renamed into place once on the disk.
constexpr const char* NEW_UNDO_FILE_PATH = "rm384a.dat.weather-undo.new";

constexpr char UNDO_MAGIC[8] = {'W', 'N', 'P', '-', 'U', 'N', 'D', 'O'};
constexpr char SLOT_MARK[8] = {'W', 'N', 'P', '-', 'S', 'L', 'O', 'T'};
constexpr char BLOB_MARK[4] = {'B', 'L', 'O', 'B'};
// Where every release keeps the version, right after the magic.
constexpr size_t UNDO_VERSION_FIELD = sizeof UNDO_MAGIC;
constexpr uint32_t UNDO_VERSION_SAVES_ONLY = 1;  // the first release's
constexpr uint32_t UNDO_VERSION_JOURNAL = 2;     // the record journal of 1.1
constexpr uint32_t UNDO_VERSION_SLOTS = 3;       // this layout

constexpr size_t UNDO_HEADER_SIZE = 24;
constexpr size_t SLOT_SIZE = 4096;
constexpr size_t SLOT_TARGET_RECORD_SIZE = 100;
constexpr size_t SLOT_TARGETS_FIELD = 24;
constexpr size_t SLOT_CRC_FIELD = SLOT_SIZE - 4;
constexpr int PICTURE_HISTORY = 8;
constexpr size_t BLOB_HEAD_SIZE = 24;
constexpr size_t BLOB_OVERHEAD = BLOB_HEAD_SIZE + 4;  // head and the data's CRC-32
static_assert(SLOT_TARGETS_FIELD + WEATHER_TARGET_COUNT * SLOT_TARGET_RECORD_SIZE <=
                  SLOT_CRC_FIELD,
              "every target record fits a slot");

/// Where slot A, slot B and the blobs start in a file whose slots are at `slots_at`.
constexpr uint64_t slot_position(uint64_t slots_at, int slot) { return slots_at + slot * SLOT_SIZE; }
constexpr uint64_t blobs_start(uint64_t slots_at) { return slots_at + 2 * SLOT_SIZE; }

// ---- header

struct UndoHeader {
  uint32_t version;
  uint64_t slots_at;
};

enum class HeaderDecode {
  Slots,       // version 3: `slots_at` is filled
  Earlier,     // version 1 or 2: the old reader's
  Newer,       // a version above 3: a later release's file
  CutShort,    // the magic so far, but fewer bytes than a header of its version
  Damaged,     // version 3 whose checksum fails or whose slots lie inside it
  NotUndoFile, // no magic, or version 0
};

/// Judges the first `available` bytes of a file (at most UNDO_HEADER_SIZE
/// are looked at): the magic and the version first, the checksum last.
HeaderDecode decode_header(const uint8_t* bytes, size_t available, UndoHeader* header);

void encode_header(uint64_t slots_at, uint8_t out[UNDO_HEADER_SIZE]);

// ---- slots

enum class TargetStatus : uint8_t { None = 0, Writing = 1, Holds = 2 };

/// A checksum pair of the first `length` unscrambled bytes of an entry;
/// length 0 is no picture.
struct Picture {
  uint32_t length;
  uint32_t crc;
};
inline bool operator==(const Picture& a, const Picture& b) {
  return a.length == b.length && a.crc == b.crc;
}

struct TargetRecord {
  uint32_t offset, size;  // the place of the entry it tells of
  TargetStatus status;
  uint64_t blob;          // position of the original's blob; 0: none kept
  Picture original;       // the blob's length and the CRC-32 of its bytes
  Picture holds;          // Holds: the picture the entry holds
  Picture earlier[PICTURE_HISTORY];  // pictures written here before, newest first
};

struct SlotState {
  uint32_t sequence;
  uint64_t blobs_end;
  TargetRecord targets[WEATHER_TARGET_COUNT];
};

/// True when `candidate` comes after `current` (serial arithmetic: it may wrap).
constexpr bool sequence_after(uint32_t candidate, uint32_t current) {
  return static_cast<int32_t>(candidate - current) > 0;
}

void encode_slot(const SlotState& slot, uint8_t out[SLOT_SIZE]);

/// False when the bytes are no valid slot of a file whose blobs start at
/// `first_blob`: a wrong mark, target count, status or checksum, or a blob
/// named outside `first_blob` .. its `blobs_end`.
bool decode_slot(const uint8_t bytes[SLOT_SIZE], uint64_t first_blob, SlotState* slot);

enum class SlotChoice { A, B, Neither };

/// The state of a file from the decoding of its two slots: the valid one,
/// or the later of two valid ones.
SlotChoice choose_slot(bool a_valid, const SlotState& a, bool b_valid, const SlotState& b);

/// Puts `picture` at the front of `earlier`, dropping it where it was and
/// the oldest when full; no picture (length 0) changes nothing.
void remember_picture(Picture earlier[PICTURE_HISTORY], const Picture& picture);

// ---- blobs

struct BlobHead {
  uint32_t target;
  uint32_t offset, size;  // of the entry it was taken from
  uint32_t length;
};

void encode_blob_head(const BlobHead& head, uint8_t out[BLOB_HEAD_SIZE]);

/// False unless the bytes start with the blob mark and their checksum holds.
bool decode_blob_head(const uint8_t bytes[BLOB_HEAD_SIZE], BlobHead* head);

/// Bytes of a whole blob of `length` original bytes.
constexpr uint64_t blob_size(uint32_t length) { return BLOB_OVERHEAD + uint64_t{length}; }
