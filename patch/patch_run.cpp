/*
 * Runs the patch from start to end: load the index, open the archive, save the originals, then try
 * each target in turn. open_archive_for_update is shared with restore_run and leaves its index in
 * current_index, which both runs read afterwards, so it has to succeed before either touches an
 * entry.
 */
#include "patch/patch_run.h"

#include <cstdio>

#include "archive/archive_index.h"
#include "archive/file_opening.h"
#include "patch/insert_image.h"
#include "patch/save_originals.h"
#include "patch/undo_file.h"
#include "patch/weather_targets.h"

FILE* open_archive_for_update() {
  std::printf("Opening %s ... ", ARCHIVE_PATH);
  std::fflush(stdout);
  current_index = load_archive_index(ARCHIVE_PATH);
  if (!current_index) {
    std::printf("Could not load data file.\n");
    return nullptr;
  }
  // The mode r+b changes a file in place: it neither creates a missing archive nor empties an
  // existing one.
  FILE* archive = open_input_file(ARCHIVE_PATH, "r+b", FileKinds::RegularOnly);
  if (archive == nullptr) {
    std::printf("Could not open data file for writing.\n");
    return nullptr;
  }
  std::printf("OK\n");
  return archive;
}

int patch_run(const char* source_suffix) {
  FILE* archive = open_archive_for_update();
  if (archive == nullptr) return 0;

  TargetNames targets[WEATHER_TARGET_COUNT];
  list_weather_targets(source_suffix, targets);
  // Every original the run may overwrite is on the disk before the first write.
  bool saved[WEATHER_TARGET_COUNT];
  // Stopping here leaves the archive unwritten, as insert_image has not been called yet.
  if (save_originals(archive, *current_index, targets, saved) == OriginalsState::Untrusted) {
    std::printf("Could not read the saved originals in %s.\n", UNDO_FILE_PATH);
    std::fclose(archive);
    return 0;
  }

  std::printf("Inserting images:\n");
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    insert_image(archive, targets[t].source_path, targets[t].target_name, saved[t]);

  std::printf("Done\n");
  std::fclose(archive);
  return 0;
}
