#pragma once

#include <cstdio>

#include "archive/archive_index.h"
#include "patch/weather_targets.h"

enum class OriginalsState {
  Ready,      // `saved` tells, per target, whether its original is safe on disk
  Untrusted,  // the undo file is damaged or unreadable: write nothing
};

/// Before the first write of a patch run: appends to the undo file the
/// original of every target that the run may write (found, inside the data,
/// with a source that opens) and that no earlier run saved, and puts the file
/// on the disk. `saved[t]` is true for each target whose original is safely
/// in the undo file.
OriginalsState save_originals(FILE* archive, const ArchiveIndex& index,
                              const TargetNames targets[WEATHER_TARGET_COUNT],
                              bool saved[WEATHER_TARGET_COUNT]);
