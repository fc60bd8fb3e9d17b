#include "runs/restore_run.h"

#include <cstdio>
#include <memory>

#include "archive/archive_index.h"
#include "archive/file_opening.h"
#include "archive/owned_file.h"
#include "archive/stream_position.h"
#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "durable/file_durability.h"
#include "runs/archive_opening.h"
#include "runs/undo_file_words.h"
#include "undo/journal.h"
#include "undo/legacy_entry_state.h"
#include "undo/legacy_saved_bytes.h"

namespace {

enum class RestoreOutcome {
  None,  // the undo file keeps no original of this target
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

RestoreOutcome outcome_of(RestoreWrite write) {
  switch (write) {
    case RestoreWrite::Restored: break;
    case RestoreWrite::NoCopy: return RestoreOutcome::NoneReadable;
    case RestoreWrite::Damaged:
    case RestoreWrite::ReadFailed: return RestoreOutcome::Damaged;
    case RestoreWrite::NoStorage: return RestoreOutcome::NoStorage;
    case RestoreWrite::WriteFailed: return RestoreOutcome::WriteFailed;
  }
  return RestoreOutcome::Restored;
}

// What a restore found and did, for its closing lines.
struct Restores {
  RestoreOutcome outcomes[WEATHER_TARGET_COUNT] = {};
  TargetSet already_original = 0;
  TargetSet never_replaced = 0;  // of those, the ones no picture of ours ever replaced
  TargetSet restored = 0;
  bool damaged = false;        // part of the file is damaged: it is kept
  uint32_t foreign_saves = 0;  // an earlier release's records of other names
};

void print_outcomes(const TargetNames targets[WEATHER_TARGET_COUNT], Restores* restores) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    RestoreOutcome outcome = restores->outcomes[t];
    if (outcome == RestoreOutcome::None) continue;
    std::printf("  %s ... ", targets[t].target_name);
    if (outcome == RestoreOutcome::Restored) restores->restored |= target_bit(t);
    // Written again all the same: where entries share bytes, the order of the
    // writes is what puts every original back.
    if (outcome == RestoreOutcome::Restored && (restores->never_replaced & target_bit(t)))
      std::printf("never replaced\n");
    else if (outcome == RestoreOutcome::Restored && (restores->already_original & target_bit(t)))
      std::printf("already original\n");
    else
      print_outcome(outcome);
  }
  if (restores->foreign_saves > 0)
    std::printf("%u saved records in %s are not of this program's pictures; none was restored.\n",
                static_cast<unsigned>(restores->foreign_saves), UNDO_FILE_PATH);
  if (restores->damaged)
    std::printf("Part of %s is damaged: each saved copy that could be checked was restored.\n",
                UNDO_FILE_PATH);
}

int count_not_restored(const Restores& restores) {
  int not_restored = 0;
  for (RestoreOutcome outcome : restores.outcomes)
    not_restored += outcome != RestoreOutcome::None && outcome != RestoreOutcome::Restored;
  return not_restored;
}

// By the state: each kept original goes back where the entry holds ours or
// its original (rules 8 to 10).
bool restore_by_state(FILE* archive, Journal* journal, Restores* restores) {
  TargetSet chosen = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    RestoreOutcome& outcome = restores->outcomes[t];
    switch (choose_restore(journal, archive, t)) {
      case RestoreChoice::NothingKept: outcome = RestoreOutcome::None; break;
      case RestoreChoice::AlreadyOriginal:
        restores->already_original |= target_bit(t);
        if (!ever_replaced(*journal, t)) restores->never_replaced |= target_bit(t);
        chosen |= target_bit(t);
        break;
      case RestoreChoice::Restore: chosen |= target_bit(t); break;
      case RestoreChoice::Gone: outcome = RestoreOutcome::ArchiveChanged; break;
      case RestoreChoice::Changed: outcome = RestoreOutcome::ChangedElsewhere; break;
    }
  }
  // A damaged file is never written: what it lost stays for a person to see.
  if (chosen != 0 && !restores->damaged && !announce_restores(journal, chosen)) {
    if (journal->archive_replaced)
      std::printf("%s was replaced while this run worked on it; nothing was restored. Run "
                  "again.\n",
                  ARCHIVE_PATH);
    else
      std::printf("Could not write to %s; nothing was restored.\n", UNDO_FILE_PATH);
    return false;
  }
  File undo(open_input_file(UNDO_FILE_PATH, "rb", FileKinds::RegularNoLink));
  std::printf("Restoring the saved originals:\n");
  int order[WEATHER_TARGET_COUNT], count = 0;
  restore_order(*journal, chosen, order, &count);
  for (int i = 0; i < count; ++i) {
    int t = order[i];
    restores->outcomes[t] =
        !undo ? RestoreOutcome::Damaged
              : outcome_of(write_original(archive, undo.get(), *journal->targets[t].entry,
                                          journal->state.targets[t].blob,
                                          state_blob_head(*journal, t)));
  }
  return true;
}

// A file with no state to go by: every blob whose checksums hold goes back,
// the newest of each target (rule 13).
void restore_salvaged(FILE* archive, Journal* journal, Restores* restores) {
  File undo(open_input_file(UNDO_FILE_PATH, "rb", FileKinds::RegularNoLink));
  uint64_t blobs[WEATHER_TARGET_COUNT] = {};
  BlobHead heads[WEATHER_TARGET_COUNT] = {};
  if (undo) salvage_blobs(undo.get(), journal->file.file_size, journal->buffer, blobs, heads);
  std::printf("Restoring the saved originals:\n");
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const ArchiveEntry* entry = journal->targets[t].entry;
    if (entry == nullptr) continue;
    restores->outcomes[t] =
        blobs[t] == 0 ? RestoreOutcome::NoneReadable
                      : outcome_of(write_original(archive, undo.get(), *entry, blobs[t], heads[t]));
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

// An earlier release's file that does not prove itself: what that release's
// restore did, without writing to the file.
void restore_from_earlier(FILE* archive, Journal* journal, Restores* restores) {
  const JournalScan& scan = journal->legacy.scan;
  restores->foreign_saves = scan.foreign_saves;
  restores->damaged = scan.state == JournalState::Damaged;
  TargetSet chosen = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const EntryHistory& history = scan.entries[t];
    RestoreOutcome& outcome = restores->outcomes[t];
    outcome = history.saves_elsewhere > 0 ? RestoreOutcome::ArchiveChanged : RestoreOutcome::None;
    const ArchiveEntry* entry = journal->targets[t].entry;
    if (!history.saved || entry == nullptr) {
      // A damaged file may have held its saved copy where nothing can be read.
      if (outcome == RestoreOutcome::None && restores->damaged && entry != nullptr)
        outcome = RestoreOutcome::NoneReadable;
      continue;
    }
    EntryState state;
    uint32_t crc32c = 0;
    if (measure_entry_state(archive, *entry, history, journal->buffer, &state, &crc32c) !=
        ReadResult::Done) {
      outcome = RestoreOutcome::ReadFailed;
      continue;
    }
    // In a damaged file the marks may be lost: any saved entry may hold ours.
    if (scan.state == JournalState::Readable && state == EntryState::ChangedElsewhere) {
      outcome = change_is_explained(scan, t, crc32c) ? RestoreOutcome::ChangedElsewhere
                                                     : RestoreOutcome::Unexplained;
      continue;
    }
    chosen |= target_bit(t);
    if (state == EntryState::HoldsOriginal) restores->already_original |= target_bit(t);
  }
  File undo(open_input_file(UNDO_FILE_PATH, "rb", FileKinds::RegularNoLink));
  std::printf("Restoring the saved originals:\n");
  // Newest record first: where records share bytes, the oldest is written last.
  for (TargetSet left = chosen; left != 0;) {
    int newest = -1;
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
      if ((left & target_bit(t)) &&
          (newest < 0 || scan.entries[t].original.position > scan.entries[newest].original.position))
        newest = t;
    left &= ~target_bit(newest);
    restores->outcomes[newest] =
        !undo ? RestoreOutcome::Damaged
              : write_back(archive, undo.get(), *journal->targets[newest].entry,
                           scan.entries[newest].original);
  }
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
  TargetEntry entries[WEATHER_TARGET_COUNT];  // point into opened.index
  find_target_entries(*opened.index, archive.get(), targets, entries);
  Journal journal;
  open_journal(&journal, archive.get(), targets, entries);
  if (!journal.buffer) {
    std::printf("Could not read the saved originals in %s: out of memory.\n", UNDO_FILE_PATH);
    return 1;
  }
  Restores restores;
  switch (journal.trust) {
    case JournalTrust::Trusted:
      if (!journal.exists) {
        std::printf("There are no saved originals to restore (no %s here).\n", UNDO_FILE_PATH);
        // What a run stopped while making the file left; it never counted.
        std::remove(NEW_UNDO_FILE_PATH);
        return 0;
      }
      if (!restore_by_state(archive.get(), &journal, &restores)) return 1;
      break;
    case JournalTrust::Empty:
      std::printf("%s holds no saved originals: it is empty or cut short inside its header.\n",
                  UNDO_FILE_PATH);
      return 0;
    case JournalTrust::Unreadable: print_untrusted_journal(journal); return 1;
    case JournalTrust::Damaged:
    case JournalTrust::Unexplained:
      if (journal.file.state == UndoFileState::Earlier) {
        restore_from_earlier(archive.get(), &journal, &restores);
      } else {
        restores.damaged = true;
        if (journal.file.has_slot) restore_by_state(archive.get(), &journal, &restores);
        else restore_salvaged(archive.get(), &journal, &restores);
      }
      break;
  }
  print_outcomes(targets, &restores);
  int not_restored = count_not_restored(restores);
  bool all_restored = not_restored == 0 && !restores.damaged && restores.foreign_saves == 0 &&
                      journal.trust == JournalTrust::Trusted;
  int status = all_restored ? 0 : 1;
  if (!flush_to_disk(archive.get())) {
    std::printf("Could not finish writing %s; %s is kept.\n", ARCHIVE_PATH, UNDO_FILE_PATH);
    status = 1;
  } else if (all_restored) {
    std::remove(NEW_UNDO_FILE_PATH);  // left by a run stopped while making the file
    // Rule 10: the file says every entry holds its original before it goes,
    // so a file that stays tells no run to write over an update.
    bool recorded = !journal.committed || record_restores(&journal, restores.restored);
    if (!remove_for_good(UNDO_FILE_PATH))
      std::printf(recorded ? "Could not remove %s. Every original is back in place: delete the "
                             "file yourself once no other program holds it.\n"
                           : "Could not remove %s. Every original is back in place, but the file "
                             "still says they are being written: delete it yourself once no "
                             "other program holds it.\n",
                  UNDO_FILE_PATH);
    else if (!flush_folder_to_disk("."))
      // Harmless should it come back: it holds the originals the archive holds.
      std::printf("Could not put the removal of %s on the disk; should it come back, run with "
                  "--restore again.\n",
                  UNDO_FILE_PATH);
  } else {
    if (journal.committed && !record_restores(&journal, restores.restored))
      std::printf("Could not record the restored pictures in %s; the next run records them.\n",
                  UNDO_FILE_PATH);
    print_why_kept(not_restored);
  }
  std::printf("Done\n");
  return status;
}
