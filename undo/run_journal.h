#pragma once

#include <cstdint>
#include <cstdio>

#include "undo/entry_stretch.h"
#include "undo/journal_scan.h"
#include "undo/target_plan.h"

// The part of the undo file's rules that patch runs and restore runs share:
// which entries it speaks of, and what a run records once it has written.

/// The entries the undo file is read against: those of `plans` that lie in
/// the data and hold at least the 17-byte header.
TargetEntries journal_entries(const TargetNames names[WEATHER_TARGET_COUNT],
                              const TargetPlan plans[WEATHER_TARGET_COUNT]);

/// Whether a run may rely on the undo file at all: absent, or read whole
/// with records of the program's own targets only. Decided here for every
/// run.
bool journal_is_trusted(const JournalScan& scan);

/// Whether target t's entry, holding bytes of this CRC-32C that none of the
/// file's records tells of, was changed by something else (the
/// application): only when the file ends with its last commit, or with the
/// group of a run stopped while it saved that entry's bytes as its new
/// original (its ORIG or SAVE record). A file cut short after a commit may
/// have lost the very records that told of this program's own picture.
bool change_is_explained(const JournalScan& scan, int t, uint32_t crc32c);

/// Prints "Could not read the saved originals in rm384a.dat.weather-undo",
/// then what happened and what to do, and the line end. `unexplained`:
/// entries whose bytes a file cut short cannot explain.
void print_untrusted_journal(const JournalScan& scan, int unexplained = 0);

/// `targets` and every target whose stretch shares a byte with one of them:
/// writing one changes the others too.
TargetSet with_shared_bytes(const TargetEntries& entries, TargetSet targets);

/// After a run's writes into the entries `written` (announced by a PLAN
/// committed up to `committed_end`): puts the archive on the disk, then
/// records what each of them holds now in a HELD group. A run that cannot
/// do both leaves the PLAN as the last word, which is still safe. `plans`,
/// when given, tell what the image replacement wrote or kept: only the bytes
/// around a written block are read back, and when every entry held the
/// picture its last HELD record tells of, nothing needs forcing to the disk.
enum class WritesRecord {
  Recorded,         // on the disk, and a HELD group says what the entries hold (or nothing was written)
  NotRecorded,      // on the disk, but the HELD group could not be written: the PLAN stays the last word
  ArchiveNotOnDisk, // the system could not put the archive on the disk: nothing is recorded
};
WritesRecord record_written_entries(FILE* archive, const TargetEntries& entries, TargetSet written,
                                    uint64_t committed_end, CopyBuffer& buffer,
                                    const TargetPlan* plans = nullptr);
