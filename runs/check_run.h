#pragma once

#include "archive/weather_targets.h"
#include "patch/decode_png_file.h"
#include "patch/insert_outcome.h"
#include "runs/archive_opening.h"
#include "runs/target_verdict.h"
#include "runs/wrapped_text.h"

/// What keeps a run from writing here now, found without writing anything.
enum class Blocker { None, ArchiveNotWritable, UndoFileNotWritable, FolderNotWritable };

/// What the check foresaw for one target, for the lines a window repeats
/// before its question.
struct Foreseen {
  Verdict verdict = Verdict::NoSource;
  InsertOutcome outcome = InsertOutcome::SourceMissing;  // the one its line names
  SourceKind refused = SourceKind::Unknown;  // what a source refused as no PNG or not RGBA is
  Blocker blocked_by = Blocker::None;        // it would be written, but a run could not here now
  bool smaller = false;                      // warned: smaller than the space it replaces
};

/// What a check found, for a window that asks before it writes.
struct CheckFindings {
  ArchiveOpening opening = ArchiveOpening::NotLoaded;
  int would_write = 0;  // pictures a run would write here now
  TargetNames targets[WEATHER_TARGET_COUNT];
  Foreseen foreseen[WEATHER_TARGET_COUNT];
};

/// --check in the working directory: changes nothing, and prints for every
/// target what a patch run would do with it, the size of its source and of
/// its entry, and what the entry holds now; every line but a target's own is
/// broken at blanks to `width` columns. Exit status 1 when a source that is
/// there would not be written (or nothing can be checked), else 0.
/// `findings`, when given, tells what it found.
int check_run(const char* source_suffix, CheckFindings* findings = nullptr,
              int width = LINE_WIDTH);
