#pragma once

#include "runs/wrapped_text.h"

// What a user does about what keeps a run from writing: each remedy written
// once, for --check's lines and the window's summary alike.

enum class Remedy {
  ArchiveHeld,   // the archive is read-only or held
  UndoFileHeld,  // the undo file is read-only or held
  NeedsRights,   // no file may be made in the folder
  MoveUp,        // the program's files were unpacked into a folder below the archive's
};

/// Why a file cannot be written, as the system's answer allows no more.
constexpr const char* READ_ONLY_OR_HELD = "(it is read-only, or another program holds it)";

/// Appends the remedy, without a full stop; with a capital when it starts
/// a sentence.
void add_remedy(Paragraph* words, Remedy remedy, bool starts_sentence);
