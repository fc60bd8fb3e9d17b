#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/weather_targets.h"
#include "undo/entry_stretch.h"
#include "undo/journal_append.h"
#include "undo/journal_scan.h"
#include "undo/run_journal.h"
#include "undo/target_plan.h"

// The patch run's part of the undo file: before the first write, the
// original of every target it may write is saved and its write announced;
// after the last, what it wrote is recorded.

enum class OriginalsState {
  Ready,      // `original_saved` of each plan tells whether it may be written
  Untrusted,  // the undo file is damaged or unreadable: write nothing
};

/// What the save pass leaves for the writes and record_patch_writes.
struct PatchJournal {
  TargetEntries entries;
  JournalScan scan{};            // the undo file as the run found it
  TargetPlan* plans = nullptr;   // the run's, filled by the save pass
  TargetSet waiting = 0;         // measured only when their block is about to be written
  TargetSet to_save = 0;         // measured: their bytes now are their original
  TargetSet safe = 0;            // measured: saved already
  TargetSet unexplained = 0;     // changed, and the file, cut short, cannot tell by whom
  bool announcement_tried = false;
  TargetSet announced = 0;  // the PLAN committed for these
  uint64_t committed_end = 0;
  SaveFailure save_failure = SaveFailure::None;  // why the announcement failed
  CopyBuffer buffer;
};

/// Saves, and puts on the disk, the original of every target that the run
/// may write (in the data, with a source that opens) unless the undo file
/// holds it already, then announces their writes. An entry that something
/// else changed since the last run gets its bytes now saved as its
/// original. With nothing to save, all that waits for the first write (see
/// clear_block_write). Sets `original_saved` of each plan whose target may be
/// written.
OriginalsState save_originals(FILE* archive, const TargetNames targets[WEATHER_TARGET_COUNT],
                              TargetPlan plans[WEATHER_TARGET_COUNT], PatchJournal* journal);

enum class BlockClearance {
  Keep,    // the entry holds `block` already: nothing to write
  Write,   // its original is saved and the write announced on the disk
  Refuse,  // its original could not be saved or the write announced
};

/// Before `block` is written into the pixel block of the entry of `plan`
/// (one of the journal's, whose original save_originals found saved):
/// whether it is there already, and else the announcement of the run's
/// writes, on the disk, if that was not made yet. With no journal (no undo
/// file is kept), only whether the block is there.
BlockClearance clear_block_write(FILE* archive, TargetPlan& plan, const uint8_t* block,
                                 uint32_t block_size, PatchJournal* journal);

/// After the last write: puts the archive on the disk and records what the
/// announced entries hold now (see record_written_entries).
WritesRecord record_patch_writes(FILE* archive, const TargetPlan plans[WEATHER_TARGET_COUNT],
                                 PatchJournal* journal);
