#pragma once

#include "runs/run_report.h"

// A patch run in a window of its own, for someone who double-clicked the
// program: the check first, then a question, then the run, then the summary
// in plain words and how to undo it.

/// The whole run in the working folder for a window made for this program
/// alone. `program_name` is the one `--restore` is given to.
int patch_in_window(const char* source_suffix, const char* program_name);

/// The summary after a patch run, with the folder it worked in.
void print_summary_for_window(RunReport& report);
