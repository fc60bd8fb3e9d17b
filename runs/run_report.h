#pragma once

#include <cstdint>

#include "archive/weather_targets.h"
#include "patch/decode_png_file.h"
#include "patch/insert_outcome.h"
#include "runs/archive_opening.h"
#include "runs/near_misses.h"
#include "undo/undo_file.h"

// How a patch run went, for the plain-words summary of a window of its own.

/// A source that decoded to fit its entry, and the entry's room for it.
struct PictureSize {
  uint32_t width = 0, height = 0;  // none: it did not decode
  uint32_t room = 0;               // bytes after the entry's header
};

/// What became of one target.
struct TargetResult {
  InsertOutcome outcome = InsertOutcome::Written;
  bool in_place = false;  // Written, but it held the picture: nothing written
  PictureSize size;
  RefusedSource refused;  // what a source refused as no PNG or not RGBA is
};

struct RunReport {
  ArchiveOpening opening = ArchiveOpening::NotLoaded;
  // Where the archive is when it could not be loaded (see archive_whereabouts.h):
  bool archive_here = false;     // something of its name is here
  bool archive_above = false;    // nothing here, but one in the folder above
  bool targets_tried = false;    // the run went through its targets: `results` hold what it did
  bool undo_unreadable = false;  // nothing was written for it
  bool undo_not_opened = false;  // the system would not open it (in use, permission): not damage
  bool restore_helps = false;    // damaged, or cut short: --restore puts back what it can check
  bool not_on_disk = false;      // the system could not put the written pictures on the disk
  SaveFailure save_failure = SaveFailure::None;  // why originals could not be kept
  const char* source_suffix = "";
  TargetNames targets[WEATHER_TARGET_COUNT];
  TargetResult results[WEATHER_TARGET_COUNT];
  // Filled for the summary only, after the run (see look_for_near_misses):
  NearMisses near_misses;
};

/// Looks, in `folder`, for what a user may have meant by each source that
/// was missing in the run.
void look_for_near_misses(RunReport* report, const char* folder);
