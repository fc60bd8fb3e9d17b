#pragma once

#include <cstddef>
#include <cstdint>

#include "archive/archive_index.h"
#include "archive/weather_targets.h"
#include "durable/crc32.h"
#include "undo/undo_format.h"

// The undo file is a journal of what the runs did to the target entries, so
// that --restore can put their original bytes back. Integers little-endian.
//
//   file header: "WNP-UNDO", version (4)
//   "SAVE": name length n (1), name (n), offset (4), size (4), saved length
//           s (4), the entry's first s bytes as stored; the original of an
//           entry, taken before any run wrote into it
//   "PLAN": targets (4); the run is about to write the entries of these
//           targets (bit t: target t of the target table)
//   "HELD": targets (4), then for each of them in order the CRC-32C (4) of
//           its entry's first s bytes as the run left them on the disk
//   "ORIG": as HELD, of entries whose bytes are originals the group goes on
//           to save; it opens a group of an existing file that holds SAVE
//           records, and is on the disk before them, so that a run stopped
//           while saving is told from a file cut short
//   "PLAC": targets (4), then for each of them in order the offset (4) and
//           size (4) of its entry: the marks after it tell of the entries
//           there. A SAVE record tells of its own entry's place the same
//           way: marks of a target apply to the entry at the place of its
//           newest SAVE or PLAC record.
//   "COMT": start of its group (8), group crc32 (4), flags (4)
//   "FLOR": the floor (8): no commit of the file ends before it. Only right
//           after the file header, in files that this release makes, and
//           written over in place at every commit, with where the committing
//           group starts: a file cut short before a commit it had is told
//           from one that never had it. No group's crc32 runs over it.
// Every record starts with its four-letter mark and ends with the crc32 (4)
// of all its bytes before it.
//
// Records are only appended. A run's records form a group that counts only
// once its commit record follows them; the group crc32 runs over each
// record's head and its crc32 (not over saved bytes, which are put on the
// disk before the commit record is written). Version 1 files hold SAVE
// records only, each counting on its own.

// The header of versions 1 and 2: the magic and the version.
constexpr size_t LEGACY_HEADER_SIZE = UNDO_VERSION_FIELD + 4;
constexpr size_t FLOOR_FIELD = 4;
constexpr size_t FLOOR_RECORD_SIZE = FLOOR_FIELD + 8 + 4;
// Where the records start in a file with a floor.
constexpr size_t FLOORED_RECORDS_START = LEGACY_HEADER_SIZE + FLOOR_RECORD_SIZE;

constexpr size_t RECORD_MARK_SIZE = 4;
constexpr size_t RECORD_CRC_SIZE = 4;
// SAVE records: the name follows its length; offset, size and saved length
// follow the name.
constexpr size_t SAVE_NAME_LENGTH_FIELD = 4;
constexpr size_t SAVE_NAME_FIELD = 5;
constexpr size_t SAVE_OFFSET_AFTER_NAME = 0;
constexpr size_t SAVE_SIZE_AFTER_NAME = 4;
constexpr size_t SAVE_LENGTH_AFTER_NAME = 8;
constexpr size_t SAVE_FIELDS_SIZE = 12;
// PLAN and HELD records.
constexpr size_t TARGETS_FIELD = 4;
constexpr size_t PLAN_HEAD_SIZE = 8;
constexpr size_t PLAN_RECORD_SIZE = PLAN_HEAD_SIZE + 4;  // with its crc32
constexpr size_t HELD_CRCS_FIELD = 8;
constexpr size_t MAX_SAVE_HEAD_SIZE = SAVE_NAME_FIELD + 255 + SAVE_FIELDS_SIZE;
// The longest mark: PLAC, eight bytes a target.
constexpr size_t MAX_MARK_HEAD_SIZE = PLAN_HEAD_SIZE + 8 * WEATHER_TARGET_COUNT;
constexpr size_t MAX_RECORD_HEAD_SIZE =
    MAX_SAVE_HEAD_SIZE > MAX_MARK_HEAD_SIZE ? MAX_SAVE_HEAD_SIZE : MAX_MARK_HEAD_SIZE;
// Commit records.
constexpr size_t COMMIT_GROUP_START_FIELD = 4;
constexpr size_t COMMIT_GROUP_CRC_FIELD = 12;
constexpr size_t COMMIT_FLAGS_FIELD = 16;
constexpr size_t COMMIT_HEAD_SIZE = 20;
constexpr size_t COMMIT_RECORD_SIZE = COMMIT_HEAD_SIZE + RECORD_CRC_SIZE;
// The group holds saved bytes: its records were on the disk before its commit.
constexpr uint32_t COMMIT_HOLDS_SAVES = 1;

enum class RecordKind { Save, Plan, Held, Commit, Originals, Place };

/// Everything of a record but its saved bytes and its crc32.
struct RecordHead {
  RecordKind kind;
  // Save
  char name[ENTRY_NAME_CAPACITY];  // NUL-terminated
  uint32_t offset;
  uint32_t size;
  uint32_t saved_length;  // always changeable_stretch(size)
  // Plan, Held and Originals
  TargetSet targets;
  uint32_t held_crc[WEATHER_TARGET_COUNT];  // Held, Originals: by target, for those in `targets`
  uint32_t place_offset[WEATHER_TARGET_COUNT];  // Place: by target, for those in `targets`
  uint32_t place_size[WEATHER_TARGET_COUNT];
  // Commit
  uint64_t group_start;
  uint32_t group_crc;
  uint32_t flags;
};

enum class HeadDecode {
  Whole,       // *head and *head_size are filled
  CutShort,    // the bytes end inside a head that is right so far
  NotARecord,  // no writer of the file makes these bytes
};

/// The FLOR record with `floor`.
void encode_floor_record(uint64_t floor, uint8_t out[FLOOR_RECORD_SIZE]);

enum class FloorDecode { Absent, Whole, Damaged };

/// The FLOR record at `bytes`, of which `available` are there: Absent when
/// they do not start with its mark.
FloorDecode decode_floor_record(const uint8_t* bytes, size_t available, uint64_t* floor);

/// Decodes the head at `bytes`, of which `available` are there.
HeadDecode decode_record_head(const uint8_t* bytes, size_t available, RecordHead* head,
                              size_t* head_size);

/// Bytes of the whole record whose head is `head_size` bytes.
uint64_t record_size(const RecordHead& head, size_t head_size);
