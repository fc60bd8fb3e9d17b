#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/owned_file.h"
#include "archive/target_entries.h"
#include "archive/weather_targets.h"

// Asking the system to read ahead what a run will read, while the run goes
// on decoding: a cold run (the first after the computer started) then waits
// less for the disk. Hints only: a run reads and decides as it would
// without them. Windows has no such hint for a file opened this way, so
// there they do nothing.

/// `length` bytes of `file` from `offset`.
void read_ahead_range(FILE* file, uint64_t offset, uint64_t length);

/// A source opened ahead of its decode: the stream open_input_file gave for
/// it (FileKinds::AnyButBlocking) and its size then, or no stream.
struct SourceAhead {
  File stream;
  uint64_t size = 0;
};

/// Opens the source of every target a run may write and asks the system to
/// read it ahead: each is a few pages that the decodes would otherwise wait
/// for one after another. A source that cannot be opened is left to its
/// decode, which says why. Only the sources: the entries' stretches the
/// system reads ahead by itself as they are read in order, and asked for at
/// once it reads them a page at a time (a cold run that asked for them too
/// took a fifth longer here). On Windows nothing is opened.
void open_sources_ahead(const TargetNames targets[WEATHER_TARGET_COUNT],
                        const TargetEntry entries[WEATHER_TARGET_COUNT],
                        SourceAhead sources[WEATHER_TARGET_COUNT]);
