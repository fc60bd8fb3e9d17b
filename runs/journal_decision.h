#pragma once

#include <cstdio>

#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "runs/run_report.h"
#include "undo/journal.h"

// A patch run's decision for one target, as insert_image asks for it: the
// journal's decide_write, its announcement at the first write, and every
// write's result told back to it. The report learns the picture's size and
// whether it was in place already.

struct TargetDecision {
  FILE* archive;
  int t;
  const TargetNames* targets;  // all WEATHER_TARGET_COUNT of them, and their entries
  const TargetEntry* entries;
  Journal* journal;
  const DecodedPixels* pixels;  // insert_image's, read once a block is decoded
  RunReport* report;
};

BlockDecision journal_decision(TargetDecision* target);
