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

/// What a run reads of every target it may write, in the order it reads
/// them: the source, then the entry in `archive`.
void read_ahead_targets(FILE* archive, const TargetNames targets[WEATHER_TARGET_COUNT],
                        const TargetEntry entries[WEATHER_TARGET_COUNT]);
