#pragma once

// What became of one target, and the text a run prints for it.

enum class InsertOutcome {
  Written,
  NotInIndex,
  EntryOutsideData,
  SourceMissing,
  SourceUnreadable,  // prints as a missing one: a plain run's lines stay as they were
  SourceNotAFile,    // a FIFO or socket in its place: prints as a missing one too
  NotPng,
  NoReadStruct,
  NoInfoStruct,
  DecodeFailed,
  NotRgba,
  TooLargeForEntry,
  NoStorage,
  WriteFailed,
  OriginalNotSaved,
};

/// Whether the source itself was refused for what it is (no file, no PNG,
/// not RGBA): DecodedPixels::refused then says what.
bool source_refused(InsertOutcome outcome);

/// Prints the outcome's text, "OK" or why not, without the line end;
/// `source_path` fills the missing source's text.
void print_outcome_text(InsertOutcome outcome, const char* source_path);

/// The outcome in plain words for someone who never reads a code, with
/// what to do about it; none for Written.
const char* outcome_in_words(InsertOutcome outcome);
