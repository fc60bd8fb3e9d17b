#pragma once

#include "runs/archive_opening.h"

/// What a check found, for a window that asks before it writes.
struct CheckFindings {
  ArchiveOpening opening = ArchiveOpening::NotLoaded;
  int would_write = 0;  // pictures a run would write here now
};

/// --check in the working directory: changes nothing, and prints for every
/// target what a patch run would do with it, the size of its source and of
/// its entry, and what the entry holds now. Exit status 1 when a source that
/// is there would not be written (or nothing can be checked), else 0.
/// `findings`, when given, tells what it found.
int check_run(const char* source_suffix, CheckFindings* findings = nullptr);
