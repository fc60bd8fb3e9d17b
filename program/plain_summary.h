#pragma once

#include "runs/run_report.h"

// The summary of a patch run in plain words, for someone who double-clicked
// the program and reads its window before closing it.

/// The summary after a run (see look_for_near_misses for its hints), in
/// words: how many pictures were written, how many held theirs already,
/// one line for each cause of the others, with what to do, and a warning
/// for pictures smaller than the space they replace; without an archive or
/// a weather folder, where the program looked (`folder`, UTF-8). Lines are
/// broken at blanks to `width` columns; 0 asks the console for its width.
void print_plain_summary(const RunReport& report, const char* folder, int width = 0);
