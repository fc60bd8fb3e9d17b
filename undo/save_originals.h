#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/weather_targets.h"
#include "undo/entry_stretch.h"
#include "undo/journal_scan.h"
#include "undo/target_plan.h"

// The patch run's part of the undo file: before the first write, the
// original of every target it may write is saved and its write announced;
// after the last, what it wrote is recorded.

enum class OriginalsState {
  Ready,      // `original_saved` of each plan tells whether it may be written
  Untrusted,  // the undo file is damaged or unreadable: write nothing
};

/// What the save pass leaves for the writes and record_written_entries.
struct PatchJournal {
  TargetEntries entries;
  TargetSet announced = 0;  // the PLAN committed for these
  uint64_t committed_end = 0;
  TargetSet to_announce = 0;  // with no original to save, the PLAN waits for a write
  JournalScan scan{};         // the undo file as the run found it
  CopyBuffer buffer;
};

/// Saves, and puts on the disk, the original of every target that the run
/// may write (in the data, with a source that opens) unless the undo file
/// holds it already, then announces their writes. An entry that something
/// else changed since the last run gets its bytes now saved as its
/// original. Sets `original_saved` of each plan whose target may be written.
OriginalsState save_originals(FILE* archive, const TargetNames targets[WEATHER_TARGET_COUNT],
                              TargetPlan plans[WEATHER_TARGET_COUNT], PatchJournal* journal);

/// Before the run's first write: the PLAN that announces it, committed and
/// on the disk, unless that is done already. False when it cannot be: then
/// nothing may be written.
bool announce_writes(PatchJournal* journal);

/// After the last write: records what the announced entries hold now.
void record_patch_writes(FILE* archive, const TargetPlan plans[WEATHER_TARGET_COUNT],
                         PatchJournal* journal);
