#include "patch/patch_run.h"

#include <cstdio>

#include "archive/archive_index.h"
#include "archive/file_opening.h"
#include "patch/insert_image.h"

namespace {

constexpr int SERIES_A_LAST = 17;
constexpr int SERIES_A_SKIPPED = 11;  // never printed, never written
constexpr int SERIES_B_LAST = 14;
constexpr size_t NAME_BUFFER_SIZE = 128;

}  // namespace

int patch_run(const char* source_suffix) {
  std::printf("Opening %s ... ", ARCHIVE_PATH);
  std::fflush(stdout);
  current_index = load_archive_index(ARCHIVE_PATH);
  if (!current_index) {
    std::printf("Could not load data file.\n");
    return 0;
  }
  FILE* archive = open_input_file(ARCHIVE_PATH, "r+b", FileKinds::RegularOnly);
  if (archive == nullptr) {
    std::printf("Could not open data file for writing.\n");
    return 0;
  }
  std::printf("OK\n");
  std::printf("Inserting images:\n");

  char source_path[NAME_BUFFER_SIZE];
  char target_name[NAME_BUFFER_SIZE];
  for (int number = 0; number <= SERIES_A_LAST; ++number) {
    if (number == SERIES_A_SKIPPED) continue;
    std::snprintf(source_path, sizeof source_path, "weather/weatherName%3.3d%s.png", number,
                  source_suffix);
    std::snprintf(target_name, sizeof target_name, "data/infoeffect/weatherName%3.3d.cv2",
                  number);
    insert_image(archive, source_path, target_name);
  }
  for (int number = 0; number <= SERIES_B_LAST; ++number) {
    std::snprintf(source_path, sizeof source_path, "weather/weatherNameB%3.3d%s.png", number,
                  source_suffix);
    std::snprintf(target_name, sizeof target_name, "data/infoeffect/weatherNameB%3.3d.cv2",
                  number);
    insert_image(archive, source_path, target_name);
  }

  std::printf("Done\n");
  std::fclose(archive);
  return 0;
}
