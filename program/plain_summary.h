#pragma once

#include "runs/run_report.h"

// The summary of a patch run in plain words, for someone who double-clicked
// the program and reads its window before closing it.

/// Looks, in `folder`, for what a user may have meant by each missing
/// source (see NearMiss) and whether the weather folder is there at all.
void look_for_near_misses(RunReport* report, const char* folder);

/// The summary after a run, in words: how many pictures were written, which
/// were not and why, and, without an archive or a weather folder, where the
/// program looked (`folder`, UTF-8) and what to do.
void print_plain_summary(const RunReport& report, const char* folder);
