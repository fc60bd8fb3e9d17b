#pragma once

#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "patch/insert_outcome.h"
#include "undo/journal.h"

// From the journal's decision for a target to what becomes of it: the one
// step the patch run takes, --check foretells and the count lines and the
// window's summary count by.

/// The verdict on a decoded block the journal decided on. `announced` says
/// whether the announcement the first write needs is on the disk (a run:
/// announce_writes made it) or could be made (--check: nothing stands in
/// its way).
BlockVerdict block_verdict(WriteDecision decision, bool announced);

/// Where a target ends, by its outcome and whether its block was there already.
enum class Verdict { Written, InPlace, NoSource, NoEntry, NotWritten };
Verdict verdict_of(InsertOutcome outcome, bool in_place);

struct VerdictCounts {
  int written = 0, in_place = 0, no_source = 0, no_entry = 0, not_written = 0;
};
void count_verdict(VerdictCounts* counts, Verdict verdict);
