#pragma once

#include <cstdio>
#include <memory>

#include "archive/archive_index.h"

// Opening the archive for a run: its index, its stream and the run lock, in
// that order, and the line that says how it went.

enum class ArchiveOpening {
  Opened,
  NotLoaded,
  NotWritable,
  OtherRun,
  OtherProgram,
  OtherRunOrProgram,  // where the system cannot tell whose lock it is
  Replaced,  // another file took its name at every try (an update that keeps writing it)
};

struct OpenedArchive {
  ArchiveOpening how = ArchiveOpening::NotLoaded;
  std::unique_ptr<ArchiveIndex> index;  // the archive's, when it could be loaded
  FILE* stream = nullptr;               // the caller's to close; none unless Opened
};

/// Prints "Opening rm384a.dat ... ", loads the archive's index, opens the
/// archive (for update, or only for reading with `read_only`) and takes its
/// lock (shared when read only); prints "OK", or why not ("Could not load
/// data file.", "Could not open data file for writing.", that another run
/// is working, that another program has locked it, or, where the system
/// cannot tell those apart, either).
OpenedArchive open_archive_for_run(bool read_only = false);
