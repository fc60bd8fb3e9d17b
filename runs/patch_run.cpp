#include "runs/patch_run.h"

#include <cstdio>
#include <utility>

#include "archive/archive_index.h"
#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "runs/archive_opening.h"
#include "undo/run_journal.h"
#include "undo/save_originals.h"
#include "undo/target_plan.h"

int patch_run(const char* source_suffix, RunReport* report) {
  RunReport ignored;
  if (report == nullptr) report = &ignored;
  OpenedArchive opened = open_archive_for_run();
  report->opening = opened.how;
  if (opened.stream == nullptr) return 0;
  FILE* archive = opened.stream;
  // The run's index, where image insertion looks its targets up.
  current_index = std::move(opened.index);

  report->source_suffix = source_suffix;
  TargetNames* targets = report->targets;
  list_weather_targets(source_suffix, targets);
  TargetPlan plans[WEATHER_TARGET_COUNT];
  plan_targets(*current_index, archive, targets, plans);
  // Every original the run may overwrite is on the disk before the first write.
  PatchJournal journal;
  if (save_originals(archive, targets, plans, &journal) == OriginalsState::Untrusted) {
    int unexplained = 0;
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
      unexplained += (journal.unexplained & target_bit(t)) != 0;
    print_untrusted_journal(journal.scan, unexplained);
    report->undo_unreadable = true;
    report->undo_not_opened = journal.scan.state == JournalState::Unreadable &&
                              journal.scan.cause == UnreadableCause::NoPermission;
    std::fclose(archive);
    return 0;
  }

  std::printf("Inserting images:\n");
  DecodedPixels pixels;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    report->outcomes[t] = insert_image(archive, targets[t].source_path, targets[t].target_name,
                                       plans[t], &journal, &pixels);
  WritesRecord recorded = record_patch_writes(archive, plans, &journal);
  report->save_failure = journal.save_failure;
  // Every write was flushed as it was made; a close that fails all the same
  // is reported too.
  bool closed = std::fclose(archive) == 0;
  if (recorded == WritesRecord::ArchiveNotOnDisk || !closed) {
    std::printf("Could not finish writing %s: the disk did not keep the pictures.\n", ARCHIVE_PATH);
    report->not_on_disk = true;
  } else if (recorded == WritesRecord::NotRecorded) {
    std::printf("Could not record the pictures written in %s; the next run records them.\n",
                UNDO_FILE_PATH);
  }
  std::printf("Done\n");
  return 0;
}
