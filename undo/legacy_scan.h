#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_index.h"
#include "archive/weather_targets.h"
#include "undo/legacy_stretch.h"
#include "undo/legacy_record.h"
#include "undo/unreadable_cause.h"

// Reading the undo file back: what it says about each target entry, which of
// its records count, and where the next run's records go.

/// A SAVE record in the undo file.
struct SavedOriginal {
  uint64_t position;       // of the record
  uint64_t data_position;  // of its saved bytes
  uint32_t saved_length;
  uint32_t head_crc;    // crc32 of the record up to its saved bytes
  uint32_t stored_crc;  // the record's crc32 as stored
};

/// What the committed records say about one target's entry.
struct EntryHistory {
  bool saved;              // `original` holds its newest SAVE record
  SavedOriginal original;  // a later SAVE of an entry means an older no longer applies
  bool planned;            // the newest mark is a PLAN: the entry may be part written
  bool held;               // the newest mark is a HELD with `held_crc`
  uint32_t held_crc;
  uint32_t saves_elsewhere;  // SAVE records of its name for another offset or size
  bool saved_elsewhere;      // `elsewhere` holds the newest of those, of the entry there
  SavedOriginal elsewhere;
  uint32_t elsewhere_offset, elsewhere_size;
  // Its newest SAVE or PLAC record is of another place: the marks since tell
  // of the entry there, not of this one, until a PLAC of this place.
  bool elsewhere_now;
  // Those marks, newest last, and the place they tell of: for an entry moved
  // since, with its bytes, what the entry held there.
  uint32_t marks_offset, marks_size;
  bool planned_there;
  bool held_there;
  uint32_t held_there_crc;  // CRC-32C of the stretch as stored there
};

enum class JournalState {
  Absent,      // no undo file: nothing was ever saved
  NoRecords,   // empty, or cut inside its header
  Readable,    // every record that counts is understood
  Damaged,     // records that count are damaged; `entries` holds those before
  Unreadable,  // cannot be read, or is not an undo file
};


struct JournalScan {
  JournalState state;
  UnreadableCause cause;  // when Unreadable
  uint32_t version;
  uint64_t file_size;
  uint64_t committed_end;  // the end of the last record that counts
  uint64_t records_start;  // after the header, and the FLOR record when there is one
  bool has_floor;
  uint64_t floor;          // no commit ends before it
  EntryHistory entries[WEATHER_TARGET_COUNT];
  uint32_t foreign_saves;  // SAVE records for entries that are no target
  // Bytes follow the last commit: a run stopped before its commit (whose
  // SAVE records there, `tail_saves`, still match their entries), or a file
  // cut short after it. An entry that nothing explains then cannot be told
  // from one this program wrote (see change_is_explained).
  bool uncommitted_tail;
  TargetSet tail_saves;
  // The ORIG record that opens the tail: the entries the stopped run was
  // saving, with the CRC-32C of what they held.
  TargetSet tail_originals;
  uint32_t tail_original_crc[WEATHER_TARGET_COUNT];
};

/// The targets and their entries as the archive has them now: `entries[t]`
/// is none when target t is not in the index.
struct LegacyTargets {
  const TargetNames* names;  // WEATHER_TARGET_COUNT of them
  const ArchiveEntry* entries[WEATHER_TARGET_COUNT];
};

/// Reads the undo file at `path` and judges what follows its last commit
/// against the archive: it never counted, unless a SAVE record there holds
/// bytes other than its entry holds now (the archive was written after it,
/// so it must have counted): then the file is Damaged.
JournalScan scan_journal(const char* path, const LegacyTargets& targets, FILE* archive,
                         CopyBuffer& buffer);

/// True when runs may go by the file: readable, with no record of another name.
bool journal_is_trusted(const JournalScan& scan);

/// False when target t's entry, holding bytes of this CRC-32C that its
/// history does not explain, may be this program's picture whose records the
/// file lost by being cut short after a commit.
bool change_is_explained(const JournalScan& scan, int t, uint32_t crc32c);
