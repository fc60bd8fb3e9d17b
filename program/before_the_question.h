#pragma once

#include "runs/check_run.h"

// The check's lines scroll out of a window before its question comes: what
// the player must know before answering is repeated right above it, short.

/// The pictures a run would not write, grouped by reason in a few words,
/// and those it warns of, broken at blanks to `width` columns; one line
/// saying there are none when `asking` (nothing at all otherwise).
void print_before_the_question(const CheckFindings& found, bool asking, int width);
