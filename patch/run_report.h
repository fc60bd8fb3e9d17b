#pragma once

#include "archive/weather_targets.h"
#include "patch/insert_outcome.h"
#include "undo/run_lock.h"

// How a patch run went, for the plain-words summary of a window of its own.

struct RunReport {
  ArchiveOpening opening = ArchiveOpening::NotLoaded;
  bool undo_unreadable = false;  // nothing was written for it
  TargetNames targets[WEATHER_TARGET_COUNT];
  InsertOutcome outcomes[WEATHER_TARGET_COUNT];
};

/// The summary after a run, in words: how many pictures were written, which
/// were not and why, and, without an archive, where the program looked
/// (`folder`) and what to do.
void print_plain_summary(const RunReport& report, const char* folder);
