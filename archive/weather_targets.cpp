/*
 * Expands two numbered name patterns into the fixed table of source paths and archive names, and
 * checks for the folder that holds the sources. The table's order gives each target its index t.
 */
#include "archive/weather_targets.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace {

struct TargetSeries {
  const char* source_pattern;  // number, then the source suffix
  const char* target_pattern;  // number
  int last;
  int skipped;  // never printed, never written; -1 for none
};

constexpr TargetSeries TARGET_SERIES[] = {
    {"weather/weatherName%3.3d%s.png", "data/infoeffect/weatherName%3.3d.cv2", 17, 11},
    {"weather/weatherNameB%3.3d%s.png", "data/infoeffect/weatherNameB%3.3d.cv2", 14, -1},
};

// Numbers start at 0, hence the + 1: the first series gives 17 + 1 - 1 = 17 targets and the second
// 14 + 1 = 15, together 32.
constexpr int count_targets() {
  int count = 0;
  for (const TargetSeries& series : TARGET_SERIES)
    count += series.last + 1 - (series.skipped >= 0 ? 1 : 0);
  return count;
}
static_assert(count_targets() == WEATHER_TARGET_COUNT, "the table holds every target");

}  // namespace

void list_weather_targets(const char* source_suffix, TargetNames targets[WEATHER_TARGET_COUNT]) {
  int t = 0;
  for (const TargetSeries& series : TARGET_SERIES)
    for (int number = 0; number <= series.last; ++number) {
      // Skipping before t advances leaves no gap: number 12 takes slot 11, and the second series
      // starts at slot 17.
      if (number == series.skipped) continue;
      std::snprintf(targets[t].source_path, NAME_BUFFER_SIZE, series.source_pattern, number,
                    source_suffix);
      std::snprintf(targets[t].target_name, NAME_BUFFER_SIZE, series.target_pattern, number);
      ++t;
    }
}

bool source_folder_exists(const char* folder) {
  std::string path = std::string(folder) + "/" + SOURCE_FOLDER;
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
