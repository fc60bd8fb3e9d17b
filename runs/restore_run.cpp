#include "runs/restore_run.h"

#include <cstdio>

#include "archive/archive_index.h"
#include "archive/owned_file.h"
#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "durable/file_durability.h"
#include "runs/archive_opening.h"
#include "runs/undo_file_words.h"
#include "undo/journal.h"
#include "undo/restore_plan.h"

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

// What the plan says of a target it does not restore.
RestoreOutcome outcome_of(PutBack put_back) {
  switch (put_back) {
    case PutBack::NothingKept: return RestoreOutcome::None;
    case PutBack::Restore: break;
    case PutBack::Gone: return RestoreOutcome::ArchiveChanged;
    case PutBack::Changed: return RestoreOutcome::ChangedElsewhere;
    case PutBack::Unexplained: return RestoreOutcome::Unexplained;
    case PutBack::NoCopy: return RestoreOutcome::NoneReadable;
    case PutBack::ReadFailed: return RestoreOutcome::ReadFailed;
  }
  return RestoreOutcome::Restored;
}

// What a restore found and did, for its closing lines.
struct Restores {
  RestoreOutcome outcomes[WEATHER_TARGET_COUNT] = {};
  TargetSet restored = 0;
};

void print_outcomes(const TargetNames targets[WEATHER_TARGET_COUNT], const RestorePlan& plan,
                    Restores* restores) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    RestoreOutcome outcome = restores->outcomes[t];
    if (outcome == RestoreOutcome::None) continue;
    std::printf("  %s ... ", targets[t].target_name);
    if (outcome == RestoreOutcome::Restored) restores->restored |= target_bit(t);
    // Written again all the same: where entries share bytes, the order of the
    // writes is what puts every original back.
    if (outcome == RestoreOutcome::Restored && (plan.never_replaced & target_bit(t)))
      std::printf("never replaced\n");
    else if (outcome == RestoreOutcome::Restored && (plan.already_original & target_bit(t)))
      std::printf("already original\n");
    else
      print_outcome(outcome);
  }
  if (plan.foreign_saves > 0)
    std::printf("%u saved records in %s are not of this program's pictures; none was restored.\n",
                static_cast<unsigned>(plan.foreign_saves), UNDO_FILE_PATH);
  if (plan.damaged)
    std::printf("Part of %s is damaged: each saved copy that could be checked was restored.\n",
                UNDO_FILE_PATH);
}

int count_not_restored(const Restores& restores) {
  int not_restored = 0;
  for (RestoreOutcome outcome : restores.outcomes)
    not_restored += outcome != RestoreOutcome::None && outcome != RestoreOutcome::Restored;
  return not_restored;
}

// Carries out the journal's plan: announced first where it says so, then
// every original in its order.
bool restore_by_plan(FILE* archive, Journal* journal, RestorePlan* plan, Restores* restores) {
  if (plan->announce && plan->count > 0 && !announce_restore(journal, *plan)) {
    if (journal->archive_replaced)
      std::printf("%s was replaced while this run worked on it; nothing was restored. Run "
                  "again.\n",
                  ARCHIVE_PATH);
    else
      std::printf("Could not write to %s; nothing was restored.\n", UNDO_FILE_PATH);
    return false;
  }
  std::printf("Restoring the saved originals:\n");
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) restores->outcomes[t] = outcome_of(plan->put_back[t]);
  for (int i = 0; i < plan->count; ++i) {
    int t = plan->order[i];
    restores->outcomes[t] = outcome_of(put_back(journal, archive, plan, t));
  }
  return true;
}

// The archive was replaced under the restore: its writes went into the file
// that lost the name, and its announcement is taken back where it can be.
void say_replaced(Journal* journal) {
  if (withdraw_announcement(journal))
    std::printf("%s was replaced while this run worked on it: what it put back went into the file "
                "it replaced, and %s is kept as it was. Run again.\n",
                ARCHIVE_PATH, UNDO_FILE_PATH);
  else
    std::printf("%s was replaced while this run worked on it: what it put back went into the file "
                "it replaced, and its announcement in %s could not be taken back.\n",
                ARCHIVE_PATH, UNDO_FILE_PATH);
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
  switch (journal.trust) {
    case JournalTrust::Trusted:
      if (!journal.exists) {
        std::printf("There are no saved originals to restore (no %s here).\n", UNDO_FILE_PATH);
        // What a run stopped while making the file left; it never counted.
        std::remove(NEW_UNDO_FILE_PATH);
        return 0;
      }
      break;
    case JournalTrust::Empty:
      std::printf("%s holds no saved originals: it is empty or cut short inside its header.\n",
                  UNDO_FILE_PATH);
      return 0;
    case JournalTrust::Unreadable: print_untrusted_journal(journal); return 1;
    case JournalTrust::Damaged:
    case JournalTrust::Unexplained: break;
  }
  RestorePlan plan;
  plan_restore(&journal, archive.get(), &plan);
  Restores restores;
  if (!restore_by_plan(archive.get(), &journal, &plan, &restores)) return 1;
  print_outcomes(targets, plan, &restores);
  int not_restored = count_not_restored(restores);
  bool all_restored = not_restored == 0 && !plan.damaged && plan.foreign_saves == 0 &&
                      journal.trust == JournalTrust::Trusted;
  int status = all_restored ? 0 : 1;
  if (!flush_to_disk(archive.get())) {
    std::printf("Could not finish writing %s; %s is kept.\n", ARCHIVE_PATH, UNDO_FILE_PATH);
    status = 1;
  } else if (!archive_still_named(&journal)) {
    // The undo file may be another run's by now, of the file that has the name.
    say_replaced(&journal);
    status = 1;
  } else if (all_restored) {
    // Rule 10: the file says every entry holds its original before it goes,
    // so a file that stays tells no run to write over an update.
    bool recorded = !journal.committed || record_restores(&journal, restores.restored);
    if (journal.archive_replaced) {
      say_replaced(&journal);
      status = 1;
    } else {
      std::remove(NEW_UNDO_FILE_PATH);  // left by a run stopped while making the file
      if (!remove_for_good(UNDO_FILE_PATH))
        std::printf(recorded ? "Could not remove %s. Every original is back in place: delete the "
                               "file yourself once no other program holds it.\n"
                             : "Could not remove %s. Every original is back in place, but the "
                               "file still says they are being written: delete it yourself once "
                               "no other program holds it.\n",
                    UNDO_FILE_PATH);
      else if (!flush_folder_to_disk("."))
        // Harmless should it come back: it holds the originals the archive holds.
        std::printf("Could not put the removal of %s on the disk; should it come back, run with "
                    "--restore again.\n",
                    UNDO_FILE_PATH);
    }
  } else if (journal.committed && !record_restores(&journal, restores.restored)) {
    if (journal.archive_replaced) {
      say_replaced(&journal);
    } else {
      std::printf("Could not record the restored pictures in %s; the next run records them.\n",
                  UNDO_FILE_PATH);
      print_why_kept(not_restored);
    }
  } else {
    print_why_kept(not_restored);
  }
  std::printf("Done\n");
  return status;
}
