#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_index.h"
#include "archive/weather_targets.h"

// What a run decides about each target: made once, filled by the save pass
// and, for an entry measured only when its block is about to be written, by
// the image replacement, which follows it.

struct TargetPlan {
  int target;                 // its number in the target table
  const ArchiveEntry* entry;  // none: the target is not in the index
  bool lies_in_data;          // it may be written at all (see entry_lies_in_data)
  bool original_saved;        // its original is safe; a write may be announced
  // For the undo file's record of what was written, without reading it back,
  // as the entry's stretch was measured before it was written:
  uint32_t header_crc32c;    // CRC-32C of its 17-byte header
  bool measured;             // and, when measured,
  uint32_t measured_crc32c;  // of the whole stretch,
  bool holds_held;           // which is what its newest HELD record says.
  bool kept;                 // The block held the source's pixels already: nothing written.
  bool written;              // The image replacement wrote a block of block_size bytes,
  uint32_t block_size;       // and the CRC-32C of the header and the block is
  uint32_t written_crc32c;
};

/// The plan of one target named `target_name`.
TargetPlan plan_target(const ArchiveIndex& index, uint64_t archive_size, const char* target_name);

/// Finds every target's entry in `index` and whether it lies in the data of
/// `archive`, whose size is measured here, once: no run changes it. Nothing
/// is saved yet.
void plan_targets(const ArchiveIndex& index, FILE* archive,
                  const TargetNames targets[WEATHER_TARGET_COUNT],
                  TargetPlan plans[WEATHER_TARGET_COUNT]);
