#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_index.h"
#include "archive/weather_targets.h"

// Each target's entry in a run's index, found once: no run changes the
// archive's list or its size.

struct TargetEntry {
  const ArchiveEntry* entry = nullptr;  // none: the target is not in the index
  bool lies_in_data = false;            // it may be written at all (see entry_lies_in_data)
};

/// The entry named `target_name` in `index`, in an archive of `archive_size` bytes.
TargetEntry find_target_entry(const ArchiveIndex& index, uint64_t archive_size,
                              const char* target_name);

/// Finds every target's entry in `index` and whether it lies in the data of
/// `archive`, whose size is measured here.
void find_target_entries(const ArchiveIndex& index, FILE* archive,
                         const TargetNames targets[WEATHER_TARGET_COUNT],
                         TargetEntry entries[WEATHER_TARGET_COUNT]);

/// The entry when a run may write into it and keep its original: it lies in
/// the data and holds its header whole; else none.
const ArchiveEntry* writable_entry(const TargetEntry& target);
