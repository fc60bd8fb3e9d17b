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

// The line of a target the plan or its write says was not restored.
void print_not_restored(PutBack put_back) {
  switch (put_back) {
    case PutBack::NothingKept:
    case PutBack::Restored: return;
    case PutBack::Gone:
      std::printf("not restored: the archive no longer has this entry at the same place\n");
      return;
    case PutBack::Changed:
      std::printf("not restored: something else has changed it since its original was saved\n");
      return;
    case PutBack::CopyDamaged:
      std::printf("not restored: its saved copy in %s is damaged\n", UNDO_FILE_PATH);
      return;
    case PutBack::CopyReadFailed:
      std::printf("not restored: reading its saved copy in %s failed\n", UNDO_FILE_PATH);
      return;
    case PutBack::NoStorage: std::printf("not restored: out of memory\n"); return;
    case PutBack::EntryReadFailed:
      std::printf("not restored: reading it in %s failed\n", ARCHIVE_PATH);
      return;
    case PutBack::Planned:  // never carried out: nothing is claimed
    case PutBack::WriteFailed: std::printf("not restored: write fail\n"); return;
    case PutBack::Unexplained:
      std::printf("not restored: it holds bytes that %s, cut short, cannot explain; bring it back "
                  "from your copy\n",
                  UNDO_FILE_PATH);
      return;
    case PutBack::NoCopy:
      std::printf("not restored: no saved copy of it in %s could be read\n", UNDO_FILE_PATH);
      return;
  }
}

void print_outcomes(const TargetNames targets[WEATHER_TARGET_COUNT], const RestorePlan& plan) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    PutBack put_back = plan.put_back[t];
    if (put_back == PutBack::NothingKept) continue;
    std::printf("  %s ... ", targets[t].target_name);
    // Written again all the same: where entries share bytes, the order of the
    // writes is what puts every original back.
    if (put_back == PutBack::Restored && (plan.never_replaced & target_bit(t)))
      std::printf("never replaced\n");
    else if (put_back == PutBack::Restored && (plan.already_original & target_bit(t)))
      std::printf("already original\n");
    else if (put_back == PutBack::Restored)
      std::printf("restored\n");
    else
      print_not_restored(put_back);
  }
  if (plan.foreign_saves > 0)
    std::printf("%u saved records in %s are not of this program's pictures; none was restored.\n",
                static_cast<unsigned>(plan.foreign_saves), UNDO_FILE_PATH);
  if (plan.damaged)
    std::printf("Part of %s is damaged: each saved copy that could be checked was restored.\n",
                UNDO_FILE_PATH);
}

TargetSet restored_targets(const RestorePlan& plan) {
  TargetSet restored = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (plan.put_back[t] == PutBack::Restored) restored |= target_bit(t);
  return restored;
}

int count_not_restored(const RestorePlan& plan) {
  int not_restored = 0;
  for (PutBack put_back : plan.put_back)
    not_restored += put_back != PutBack::NothingKept && put_back != PutBack::Restored;
  return not_restored;
}

// Carries out the journal's plan: announced first where it says so, then
// every original in its order.
bool restore_by_plan(FILE* archive, Journal* journal, RestorePlan* plan) {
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
  for (int i = 0; i < plan->count; ++i) put_back(journal, archive, plan, plan->order[i]);
  // Every copy is read: the file is let go, or Windows would not let it be removed.
  plan->undo.reset();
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
  if (!restore_by_plan(archive.get(), &journal, &plan)) return 1;
  print_outcomes(targets, plan);
  int not_restored = count_not_restored(plan);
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
    bool recorded = !journal.committed || record_restores(&journal, restored_targets(plan));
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
  } else if (journal.committed && !record_restores(&journal, restored_targets(plan))) {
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
