/*
 * Looks targets up by name in a loaded index and notes whether each one's bytes lie inside the
 * archive. The results point into the index, so it must outlive them and its entries must stay
 * where they are.
 */
#include "archive/target_entries.h"

#include "archive/entry_layout.h"
#include "archive/stream_position.h"

TargetEntry find_target_entry(const ArchiveIndex& index, uint64_t archive_size,
                              const char* target_name) {
  int position = find_entry(&index, target_name);
  TargetEntry target;
  target.entry = position < 0 ? nullptr : &index.entries[position];
  target.lies_in_data = target.entry != nullptr && entry_lies_in_data(index, *target.entry, archive_size);
  return target;
}

void find_target_entries(const ArchiveIndex& index, FILE* archive,
                         const TargetNames targets[WEATHER_TARGET_COUNT],
                         TargetEntry entries[WEATHER_TARGET_COUNT]) {
  // Unmeasurable, nothing lies in its data and nothing is written.
  uint64_t archive_size = 0;
  if (!stream_size(archive, &archive_size)) archive_size = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    entries[t] = find_target_entry(index, archive_size, targets[t].target_name);
}

const ArchiveEntry* writable_entry(const TargetEntry& target) {
  // lies_in_data is set only when an entry was found, so testing it first keeps a missing target's
  // null entry from being read.
  return target.lies_in_data && target.entry->size >= PIXEL_BLOCK_OFFSET ? target.entry : nullptr;
}
