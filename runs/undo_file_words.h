#pragma once

#include "runs/wrapped_text.h"
#include "undo/journal.h"

// What a run says of an undo file it cannot go by.

/// The line (and what to do) when the journal is not trusted: "Could not
/// read the saved originals in rm384a.dat.weather-undo: ...".
void print_untrusted_journal(const Journal& journal);

/// The same words; `for_wrapping` leaves out the line break inside a
/// sentence that keeps a run's own lines within 100 columns.
void untrusted_journal_words(const Journal& journal, Paragraph* words, bool for_wrapping = true);

/// The cause in words, for a file that cannot be read at all; none for Unknown.
const char* unreadable_in_words(UnreadableCause cause);
