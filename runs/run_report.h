#pragma once

#include "archive/weather_targets.h"
#include "patch/insert_outcome.h"
#include "runs/archive_opening.h"
#include "undo/undo_file.h"

// How a patch run went, for the plain-words summary of a window of its own.

/// A source that is not there under its name, but close by.
enum class NearMiss {
  None,
  DoubleExtension,   // weatherName000.png.png: Explorer hid the extension it was saved with
  OtherProgramsName,  // the name the other program reads (with or without "en")
};

struct RunReport {
  ArchiveOpening opening = ArchiveOpening::NotLoaded;
  bool undo_unreadable = false;  // nothing was written for it
  bool undo_not_opened = false;  // the system would not open it (in use, permission): not damage
  bool not_on_disk = false;      // the system could not put the written pictures on the disk
  SaveFailure save_failure = SaveFailure::None;  // why originals could not be kept
  const char* source_suffix = "";
  TargetNames targets[WEATHER_TARGET_COUNT];
  InsertOutcome outcomes[WEATHER_TARGET_COUNT];
  // Filled for the summary only, after the run (see look_for_near_misses):
  bool source_folder_missing = false;
  NearMiss near_misses[WEATHER_TARGET_COUNT] = {};
};
