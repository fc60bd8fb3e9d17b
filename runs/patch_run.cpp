/*
 * Runs the patch from opening the archive to closing it, with the journal guarding every write.
 * Nothing is inserted until the journal for these entries has been opened and found trusted. Each
 * target then goes through insert_image with a decision tied to that journal, and the outcome goes
 * into the report. After the last target the writes are recorded while the archive is still open,
 * and only then is it closed. Failures are told by printed lines and report fields, since the exit
 * status stays 0.
 */
#include "runs/patch_run.h"

#include <cstdio>
#include <utility>

#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "archive/read_ahead.h"
#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "runs/archive_opening.h"
#include "runs/journal_decision.h"
#include "runs/undo_file_words.h"
#include "undo/journal.h"

int patch_run(const char* source_suffix, RunReport* report) {
  RunReport ignored;
  // A local report stands in when the caller wants none, so the code below can fill it in without
  // testing for null.
  if (report == nullptr) report = &ignored;
  OpenedArchive opened = open_archive_for_run();
  report->opening = opened.how;
  if (opened.stream == nullptr) return 0;
  FILE* archive = opened.stream;

  report->source_suffix = source_suffix;
  TargetNames* targets = report->targets;
  list_weather_targets(source_suffix, targets);
  TargetEntry entries[WEATHER_TARGET_COUNT];
  find_target_entries(*opened.index, archive, targets, entries);
  Journal journal;
  open_journal(&journal, archive, targets, entries);
  if (!journal_trusted(journal)) {
    print_untrusted_journal(journal);
    report->undo_unreadable = true;
    report->undo_not_opened = journal.trust == JournalTrust::Unreadable &&
                              journal.file.cause == UnreadableCause::NoPermission;
    // Only a damaged or unexplained journal sets this; an unreadable one does not.
    report->restore_helps =
        journal.trust == JournalTrust::Damaged || journal.trust == JournalTrust::Unexplained;
    std::fclose(archive);
    return 0;
  }

  // While the first source decodes, the system may read the others.
  SourceAhead sources[WEATHER_TARGET_COUNT];
  open_sources_ahead(targets, entries, sources);
  std::printf("Inserting images:\n");
  report->targets_tried = true;
  DecodedPixels pixels;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    // Made anew for each target but sharing the journal and the pixels. It stays in scope for the
    // whole insert_image call, whose callbacks point to it.
    TargetDecision decision{archive, t, targets, entries, &journal, &pixels, report};
    InsertOutcome outcome = insert_image(archive, targets[t].source_path, targets[t].target_name,
                                         entries[t], &pixels, journal_decision(&decision),
                                         &sources[t]);
    report->results[t].outcome = outcome;
    // Read before the next turn of the loop, because the same `pixels` serves the next source.
    if (source_refused(outcome)) report->results[t].refused = pixels.refused;
  }
  WritesRecord recorded = record_writes(&journal, archive);
  report->save_failure = journal.save_failure;
  // Every write was flushed as it was made; a close that fails all the same
  // is reported too.
  bool closed = std::fclose(archive) == 0;
  // Tested first, so a failed close is reported as pictures not kept even when the record itself
  // succeeded or the archive was replaced.
  if (recorded == WritesRecord::ArchiveNotOnDisk || !closed) {
    std::printf("Could not finish writing %s: the disk did not keep the pictures.\n", ARCHIVE_PATH);
    report->not_on_disk = true;
  } else if (recorded == WritesRecord::ArchiveReplaced) {
    // Without an announcement nothing was written. With one, the message depends on whether it
    // could be withdrawn from the undo file.
    if (!journal.announced)
      std::printf("%s was replaced while this run worked on it, so it wrote nothing. Run again.\n",
                  ARCHIVE_PATH);
    else if (journal.withdrawn)
      std::printf("%s was replaced while this run worked on it: what it wrote went into the file it "
                  "replaced, and nothing of it is recorded. Run again.\n",
                  ARCHIVE_PATH);
    else
      std::printf("%s was replaced while this run worked on it: what it wrote went into the file it "
                  "replaced, and its announcement in %s could not be taken back.\n",
                  ARCHIVE_PATH, UNDO_FILE_PATH);
  } else if (recorded == WritesRecord::NotRecorded) {
    std::printf("Could not record the pictures written in %s; the next run records them.\n",
                UNDO_FILE_PATH);
  }
  std::printf("Done\n");
  return 0;
}
