#pragma once

#include <cstddef>
#include <cstdint>

// The fixed list of targets that a patch run walks, in order.

constexpr size_t NAME_BUFFER_SIZE = 128;
// The archive, in the working directory, and the sources beside it.
constexpr const char* ARCHIVE_PATH = "rm384a.dat";
constexpr const char* SOURCE_FOLDER = "weather";
constexpr int WEATHER_TARGET_COUNT = 32;

/// Bit `t` stands for target t of the target table.
using TargetSet = uint32_t;
static_assert(WEATHER_TARGET_COUNT <= 32, "a target set holds every target");
constexpr TargetSet target_bit(int t) { return TargetSet{1} << t; }
/// How many targets `set` holds.
constexpr int target_count(TargetSet set) {
  int count = 0;
  for (; set != 0; set &= set - 1) ++count;
  return count;
}

struct TargetNames {
  char source_path[NAME_BUFFER_SIZE];  // weather/weatherName000<suffix>.png
  char target_name[NAME_BUFFER_SIZE];  // data/infoeffect/weatherName000.cv2
};

/// Whether `folder` (where the archive is) holds the sources' folder.
bool source_folder_exists(const char* folder);

/// Fills all WEATHER_TARGET_COUNT targets in run order, with source names
/// ending in `source_suffix` ("" or "en").
void list_weather_targets(const char* source_suffix, TargetNames targets[WEATHER_TARGET_COUNT]);
