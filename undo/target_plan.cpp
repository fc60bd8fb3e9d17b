/*
 * Looks up each target in the archive's index and notes whether its entry lies in the data,
 * starting every plan with nothing saved, measured or written.
 */
#include "undo/target_plan.h"

#include "archive/stream_position.h"

TargetPlan plan_target(const ArchiveIndex& index, uint64_t archive_size, const char* target_name) {
  int position = find_entry(&index, target_name);
  const ArchiveEntry* entry = position < 0 ? nullptr : &index.entries[position];
  TargetPlan plan{};
  plan.entry = entry;
  // A name missing from the index gives false here, before the null entry could be dereferenced.
  plan.lies_in_data = entry != nullptr && entry_lies_in_data(index, *entry, archive_size);
  return plan;
}

void plan_targets(const ArchiveIndex& index, FILE* archive,
                  const TargetNames targets[WEATHER_TARGET_COUNT],
                  TargetPlan plans[WEATHER_TARGET_COUNT]) {
  // Unmeasurable, nothing lies in its data and nothing is written.
  uint64_t archive_size = 0;
  if (!stream_size(archive, &archive_size)) archive_size = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
  {
    plans[t] = plan_target(index, archive_size, targets[t].target_name);
    // Set after the assignment, which leaves the number 0.
    plans[t].target = t;
  }
}
