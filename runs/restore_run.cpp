#include "runs/restore_run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive_index.h"
#include "archive/file_opening.h"
#include "archive/owned_file.h"
#include "archive/stream_position.h"
#include "archive/weather_targets.h"
#include "runs/archive_opening.h"
#include "undo/entry_state.h"
#include "durable/file_durability.h"
#include "undo/journal_append.h"
#include "undo/journal_scan.h"
#include "undo/run_journal.h"
#include "undo/saved_bytes.h"
#include "undo/target_plan.h"

namespace {

enum class RestoreOutcome {
  None,  // the undo file says nothing of this target
  Restored,
  ArchiveChanged,
  ChangedElsewhere,
  Damaged,
  NoStorage,
  ReadFailed,
  WriteFailed,
  NoneReadable,  // a damaged file: no saved copy of it could be read
  Unexplained,   // changed, and the file, cut short, cannot tell by whom
};

void print_outcome(RestoreOutcome outcome) {
  switch (outcome) {
    case RestoreOutcome::None: return;
    case RestoreOutcome::Restored: std::printf("restored\n"); return;
    case RestoreOutcome::ArchiveChanged:
      std::printf("not restored: the archive no longer has this entry at the same place\n");
      return;
    case RestoreOutcome::ChangedElsewhere:
      std::printf("not restored: something else has changed it since its original was saved\n");
      return;
    case RestoreOutcome::Damaged:
      std::printf("not restored: its saved copy in %s is damaged\n", UNDO_FILE_PATH);
      return;
    case RestoreOutcome::NoStorage: std::printf("not restored: out of memory\n"); return;
    case RestoreOutcome::ReadFailed:
      std::printf("not restored: reading it in %s failed\n", ARCHIVE_PATH);
      return;
    case RestoreOutcome::WriteFailed: std::printf("not restored: write fail\n"); return;
    case RestoreOutcome::Unexplained:
      std::printf("not restored: it holds bytes that %s, cut short, cannot explain; bring it back "
                  "from your copy\n",
                  UNDO_FILE_PATH);
      return;
    case RestoreOutcome::NoneReadable:
      std::printf("not restored: no saved copy of it in %s could be read\n", UNDO_FILE_PATH);
      return;
  }
}

RestoreOutcome write_back(FILE* archive, FILE* undo, const ArchiveEntry& entry,
                          const SavedOriginal& original) {
  std::unique_ptr<uint8_t[]> bytes;
  switch (read_saved_bytes(undo, original, &bytes)) {
    case SavedBytesRead::Read: break;
    case SavedBytesRead::Damaged:
    case SavedBytesRead::ReadFailed: return RestoreOutcome::Damaged;
    case SavedBytesRead::NoStorage: return RestoreOutcome::NoStorage;
  }
  if (!seek_to(archive, entry.offset) ||
      std::fwrite(bytes.get(), 1, original.saved_length, archive) != original.saved_length ||
      std::fflush(archive) != 0)
    return RestoreOutcome::WriteFailed;
  return RestoreOutcome::Restored;
}

// Which targets get their original back (and which hold it already); the
// others' outcomes are set.
TargetSet choose_restores(FILE* archive, const JournalScan& scan, const TargetEntries& entries,
                          CopyBuffer& buffer, RestoreOutcome outcomes[WEATHER_TARGET_COUNT],
                          TargetSet* already_original) {
  TargetSet chosen = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const EntryHistory& history = scan.entries[t];
    outcomes[t] = history.saves_elsewhere > 0 ? RestoreOutcome::ArchiveChanged : RestoreOutcome::None;
    if (!history.saved) continue;
    EntryState state;
    uint32_t crc32c = 0;
    if (measure_entry_state(archive, *entries.entries[t], history, buffer, &state, &crc32c) !=
        ReadResult::Done) {
      outcomes[t] = RestoreOutcome::ReadFailed;
      continue;
    }
    // In a damaged file the marks may be lost: any saved entry may hold ours.
    if (scan.state == JournalState::Readable && state == EntryState::ChangedElsewhere) {
      outcomes[t] = change_is_explained(scan, t, crc32c) ? RestoreOutcome::ChangedElsewhere
                                                         : RestoreOutcome::Unexplained;
      continue;
    }
    chosen |= target_bit(t);
    if (state == EntryState::HoldsOriginal) *already_original |= target_bit(t);
  }
  return chosen;
}

// A restore stopped half way leaves entries that match nothing saved: the
// PLAN says they are ours, so the next restore still puts them back.
bool announce_restores(const JournalScan& scan, const TargetEntries& entries, TargetSet chosen,
                       uint64_t* committed_end) {
  *committed_end = 0;
  if (scan.version != UNDO_VERSION_JOURNAL || scan.state != JournalState::Readable) return true;
  JournalAppend journal;
  if (!open_journal(scan, &journal) ||
      !place_marked_entries(&journal, scan, chosen, entries) ||
      append_marks(&journal, RecordKind::Plan, chosen, nullptr) == 0)
    return false;
  *committed_end = commit_journal(&journal);
  return *committed_end != 0;
}

void print_no_originals() {
  std::printf("There are no saved originals to restore (no %s here).\n", UNDO_FILE_PATH);
}

void print_why_kept(int not_restored) {
  if (not_restored == 0)
    std::printf("Kept %s because part of it is damaged.\n", UNDO_FILE_PATH);
  else
    std::printf("Kept %s because %d %s not restored.\n", UNDO_FILE_PATH, not_restored,
                not_restored == 1 ? "picture was" : "pictures were");
}

}  // namespace

int restore_run() {
  // The lock before anything is decided: a first patch run may be making the
  // undo file at this moment.
  OpenedArchive opened = open_archive_for_run();
  File archive(opened.stream);
  if (!archive) return 1;
  TargetNames targets[WEATHER_TARGET_COUNT];
  list_weather_targets("", targets);
  TargetPlan plans[WEATHER_TARGET_COUNT];  // point into opened.index
  plan_targets(*opened.index, archive.get(), targets, plans);
  TargetEntries entries = journal_entries(targets, plans);
  CopyBuffer buffer = make_copy_buffer();
  if (!buffer) {
    std::printf("Could not read the saved originals in %s: out of memory.\n", UNDO_FILE_PATH);
    return 1;
  }
  JournalScan scan = scan_journal(UNDO_FILE_PATH, entries, archive.get(), buffer);
  switch (scan.state) {
    case JournalState::Absent:
      print_no_originals();
      // What a run stopped while making the file left; it never counted.
      std::remove(NEW_UNDO_FILE_PATH);
      return 0;
    case JournalState::NoRecords:
      std::printf("%s holds no saved originals: it is empty or cut short inside its header.\n",
                  UNDO_FILE_PATH);
      return 0;
    case JournalState::Unreadable: print_untrusted_journal(scan); return 1;
    case JournalState::Readable:
    case JournalState::Damaged: break;
  }
  File undo(open_input_file(UNDO_FILE_PATH, "rb", FileKinds::RegularNoLink));
  if (!undo) {
    std::printf("Could not read the saved originals in %s.\n", UNDO_FILE_PATH);
    return 1;
  }

  RestoreOutcome outcomes[WEATHER_TARGET_COUNT];
  TargetSet already_original = 0;
  TargetSet chosen = choose_restores(archive.get(), scan, entries, buffer, outcomes, &already_original);
  uint64_t committed_end = 0;
  if (chosen != 0 && !announce_restores(scan, entries, chosen, &committed_end)) {
    std::printf("Could not write to %s; nothing was restored.\n", UNDO_FILE_PATH);
    return 1;
  }
  std::printf("Restoring the saved originals:\n");
  // Newest record first: where records share bytes, the oldest, which holds
  // the true original, is written last.
  for (TargetSet left = chosen; left != 0;) {
    int newest = -1;
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
      if ((left & target_bit(t)) &&
          (newest < 0 || scan.entries[t].original.position > scan.entries[newest].original.position))
        newest = t;
    left &= ~target_bit(newest);
    outcomes[newest] = write_back(archive.get(), undo.get(), *entries.entries[newest],
                                  scan.entries[newest].original);
  }
  bool all_restored = journal_is_trusted(scan);
  int not_restored = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    // A damaged file may have held its saved copy where nothing can be read.
    if (outcomes[t] == RestoreOutcome::None && scan.state == JournalState::Damaged &&
        entries.entries[t] != nullptr)
      outcomes[t] = RestoreOutcome::NoneReadable;
    if (outcomes[t] == RestoreOutcome::None) continue;
    std::printf("  %s ... ", targets[t].target_name);
    // Written again all the same: where entries share bytes, the order of the
    // writes is what puts every original back.
    if (outcomes[t] == RestoreOutcome::Restored && (already_original & target_bit(t)))
      std::printf("already original\n");
    else
      print_outcome(outcomes[t]);
    if (outcomes[t] != RestoreOutcome::Restored) {
      all_restored = false;
      ++not_restored;
    }
  }
  if (scan.foreign_saves > 0)
    std::printf("%u saved records in %s are not of this program's pictures; none was restored.\n",
                static_cast<unsigned>(scan.foreign_saves), UNDO_FILE_PATH);
  if (scan.state == JournalState::Damaged)
    std::printf("Part of %s is damaged: each saved copy that could be checked was restored.\n",
                UNDO_FILE_PATH);
  undo.reset();

  int status = all_restored ? 0 : 1;
  if (!flush_to_disk(archive.get())) {
    std::printf("Could not finish writing %s; %s is kept.\n", ARCHIVE_PATH, UNDO_FILE_PATH);
    status = 1;
  } else if (all_restored) {
    std::remove(NEW_UNDO_FILE_PATH);  // left by a run stopped while making the file
    if (!remove_for_good(UNDO_FILE_PATH))
      std::printf("Could not remove %s.\n", UNDO_FILE_PATH);
    else if (!flush_folder_to_disk("."))
      // Harmless should it come back: it holds the originals the archive holds.
      std::printf("Could not put the removal of %s on the disk; should it come back, run with "
                  "--restore again.\n",
                  UNDO_FILE_PATH);
  } else {
    if (record_written_entries(archive.get(), entries, chosen, committed_end, buffer) !=
        WritesRecord::Recorded)
      std::printf("Could not record the restored pictures in %s; the next run records them.\n",
                  UNDO_FILE_PATH);
    print_why_kept(not_restored);
  }
  std::printf("Done\n");
  return status;
}
