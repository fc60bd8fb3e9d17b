#pragma once

#include <cstdio>

// One run at a time works on the archive: two runs that both wrote would
// each take the other's pictures for originals. The lock belongs to the open
// archive stream, so it goes with the stream or with the process, even a
// killed one; nothing is left behind to block the next run.

constexpr const char* ARCHIVE_PATH = "rm384a.dat";

enum class LockMode { Exclusive, Shared };

/// Takes the lock on `archive` without waiting; false when another run holds
/// it (or the system cannot lock).
bool lock_archive(FILE* archive, LockMode mode);

enum class ArchiveOpening { Opened, NotLoaded, NotWritable, OtherRun };

/// Prints "Opening rm384a.dat ... ", loads the index into current_index,
/// opens the archive (for update, or only for reading with `read_only`) and
/// takes its lock (shared when read only); prints "OK" and gives the stream,
/// or prints why not ("Could not load data file.", "Could not open data file
/// for writing." or that another run is working) and gives none. `*how`,
/// when given, tells which.
FILE* open_archive_for_run(ArchiveOpening* how = nullptr, bool read_only = false);
