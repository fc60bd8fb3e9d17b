#include "runs/patch_run.h"

#include <cstdio>
#include <utility>

#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "runs/archive_opening.h"
#include "runs/undo_file_words.h"
#include "undo/journal.h"

namespace {

// The targets from `first` on that a run may still write: an entry to write
// into and a source there to read. Asked only when the first write comes.
TargetSet may_still_write(const TargetNames targets[WEATHER_TARGET_COUNT],
                          const TargetEntry entries[WEATHER_TARGET_COUNT], int first) {
  TargetSet candidates = 0;
  for (int t = first; t < WEATHER_TARGET_COUNT; ++t)
    if (writable_entry(entries[t]) != nullptr && names_readable_file(targets[t].source_path))
      candidates |= target_bit(t);
  return candidates;
}

// Decode and compare first, then what the journal allows. The report learns
// the picture's size and whether it was in place already, or what a refused
// source is.
InsertOutcome patch_target(FILE* archive, int t, const TargetNames targets[WEATHER_TARGET_COUNT],
                           const TargetEntry entries[WEATHER_TARGET_COUNT], Journal* journal,
                           DecodedPixels* pixels, RunReport* report) {
  InsertOutcome decoded = decode_for_entry(targets[t].source_path, entries[t], pixels);
  if (decoded == InsertOutcome::NotPng || decoded == InsertOutcome::NotRgba)
    report->refused[t] = pixels->refused;
  if (decoded != InsertOutcome::Written) return decoded;
  const ArchiveEntry& entry = *entries[t].entry;
  report->sizes[t] = PictureSize{pixels->width, pixels->height, room_after_header(entry.size)};
  uint32_t block_size = scramble_for_entry(entry, pixels);
  WriteDecision decision = decide_write(journal, archive, t, pixels->bgra.get(), block_size);
  if (decision == WriteDecision::NeedsAnnouncement)
    decision = announce_writes(journal, archive, may_still_write(targets, entries, t), t)
                   ? WriteDecision::Write
                   : WriteDecision::Refused;
  switch (decision) {
    case WriteDecision::InPlace:
      report->in_place[t] = true;
      return InsertOutcome::Written;
    case WriteDecision::Refused:
    case WriteDecision::NeedsAnnouncement: return InsertOutcome::OriginalNotSaved;
    case WriteDecision::Write: break;
  }
  bool whole = write_block(archive, entry, pixels->bgra.get(), block_size);
  note_write(journal, t, pixels->bgra.get(), whole ? BlockWrite::Whole : BlockWrite::Failed);
  return whole ? InsertOutcome::Written : InsertOutcome::WriteFailed;
}

}  // namespace

int patch_run(const char* source_suffix, RunReport* report) {
  RunReport ignored;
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
    std::fclose(archive);
    return 0;
  }

  std::printf("Inserting images:\n");
  DecodedPixels pixels;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    std::printf("  %s ... ", targets[t].target_name);
    std::fflush(stdout);  // the line shows while a large source decodes
    report->outcomes[t] = patch_target(archive, t, targets, entries, &journal, &pixels, report);
    print_outcome_text(report->outcomes[t], targets[t].source_path);
    std::printf("\n");
  }
  WritesRecord recorded = record_writes(&journal, archive);
  report->save_failure = journal.save_failure;
  // Every write was flushed as it was made; a close that fails all the same
  // is reported too.
  bool closed = std::fclose(archive) == 0;
  if (recorded == WritesRecord::ArchiveNotOnDisk || !closed) {
    std::printf("Could not finish writing %s: the disk did not keep the pictures.\n", ARCHIVE_PATH);
    report->not_on_disk = true;
  } else if (recorded == WritesRecord::ArchiveReplaced) {
    std::printf("%s was replaced while this run worked on it: what it wrote went into the file it "
                "replaced. Run again.\n",
                ARCHIVE_PATH);
  } else if (recorded == WritesRecord::NotRecorded) {
    std::printf("Could not record the pictures written in %s; the next run records them.\n",
                UNDO_FILE_PATH);
  }
  std::printf("Done\n");
  return 0;
}
