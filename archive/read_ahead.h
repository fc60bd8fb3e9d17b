#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/target_entries.h"
#include "archive/weather_targets.h"

// Asking the system to read ahead what a run will read, while the run goes
// on decoding: a cold run (the first after the computer started) then waits
// less for the disk. Hints only: a run reads and decides as it would
// without them. Windows has no such hint for a file opened this way, so
// there they do nothing.

/// All of the regular file `path`; nothing else is opened.
void read_ahead_file(const char* path);

/// `length` bytes of `file` from `offset`.
void read_ahead_range(FILE* file, uint64_t offset, uint64_t length);

/// The source of every target a run may write. Only the sources: each is a
/// few pages that the decodes would otherwise wait for one after another.
/// The entries' stretches the system reads ahead by itself as they are read
/// in order; asked for at once, it reads them a page at a time, and a cold
/// run that asked for them too took a fifth longer here.
void read_ahead_sources(const TargetNames targets[WEATHER_TARGET_COUNT],
                        const TargetEntry entries[WEATHER_TARGET_COUNT]);
