#include "undo/target_plan.h"

TargetPlan plan_target(const ArchiveIndex& index, uint64_t archive_size, const char* target_name) {
  int position = find_entry(&index, target_name);
  const ArchiveEntry* entry = position < 0 ? nullptr : &index.entries[position];
  TargetPlan plan{};
  plan.entry = entry;
  plan.lies_in_data = entry != nullptr && entry_lies_in_data(index, *entry, archive_size);
  return plan;
}

void plan_targets(const ArchiveIndex& index, uint64_t archive_size,
                  const TargetNames targets[WEATHER_TARGET_COUNT],
                  TargetPlan plans[WEATHER_TARGET_COUNT]) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    plans[t] = plan_target(index, archive_size, targets[t].target_name);
}
