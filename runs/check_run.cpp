#include "runs/check_run.h"

#include <cstdio>

#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "archive/owned_file.h"
#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "runs/archive_opening.h"
#include "runs/undo_file_words.h"
#include "undo/journal.h"

namespace {

const char* holding_in_words(Standing standing) {
  switch (standing) {
    case Standing::NoEntry: break;
    case Standing::Unsaved: return "holds its original, not saved yet";
    case Standing::HoldsOriginal: return "holds its saved original";
    case Standing::HoldsOurs: return "holds a picture this program wrote";
    case Standing::Changed:
    case Standing::Shrunk: return "holds bytes something else put there";
  }
  return nullptr;
}

struct Tally {
  int written = 0, in_place = 0, missing = 0, refused = 0;
  int blocked = 0;  // would be written, but a run could not write here now
};

// What keeps a run from writing here now, found without writing anything.
enum class Blocker { None, ArchiveNotWritable, UndoFileNotWritable, FolderNotWritable };

Blocker foresee_blocker(const Journal& journal) {
  File archive(open_input_file(ARCHIVE_PATH, "r+b", FileKinds::RegularOnly));
  if (!archive) return Blocker::ArchiveNotWritable;
  switch (foresee_announcement(journal)) {
    case SaveFailure::None: return Blocker::None;
    case SaveFailure::FolderNotWritable: return Blocker::FolderNotWritable;
    default: return Blocker::UndoFileNotWritable;
  }
}

void print_blocker(Blocker blocker) {
  switch (blocker) {
    case Blocker::None: return;
    case Blocker::ArchiveNotWritable:
      std::printf("%s cannot be opened for writing (it is read-only, or another program holds "
                  "it): clear its read-only flag,\nor close the application, and run again.\n",
                  ARCHIVE_PATH);
      return;
    case Blocker::UndoFileNotWritable:
      std::printf("%s, which keeps the originals, cannot be written (it is read-only, or another "
                  "program\nholds it): clear its read-only flag, or close the program that holds "
                  "it, and run again.\n",
                  UNDO_FILE_PATH);
      return;
    case Blocker::FolderNotWritable:
      std::printf("No file can be made in this folder, so %s cannot keep the originals:\nrun the "
                  "program from an administrator prompt, or copy the application to a folder you "
                  "own.\n",
                  UNDO_FILE_PATH);
      return;
  }
}

// The patch run's own decision for target t, without its writes.
void check_target(FILE* archive, int t, const TargetNames& target, const TargetEntry& entry,
                  Journal* journal, Blocker blocker, DecodedPixels& pixels, Tally* tally) {
  std::printf("  %s ... ", target.target_name);
  std::fflush(stdout);
  InsertOutcome outcome = decode_for_entry(target.source_path, entry, &pixels);
  bool decoded = outcome == InsertOutcome::Written;
  WriteDecision decision = WriteDecision::Refused;
  if (decoded) {
    uint32_t block_size = scramble_for_entry(*entry.entry, &pixels);
    decision = decide_write(journal, archive, t, pixels.bgra.get(), block_size);
  }
  if (decoded && decision == WriteDecision::InPlace) {
    std::printf("already holds this picture: a run writes nothing");
    ++tally->in_place;
  } else if (decoded && decision != WriteDecision::Refused && blocker != Blocker::None) {
    // What the run would print, or where it would stop.
    if (blocker == Blocker::ArchiveNotWritable) std::printf("not written: %s cannot be written", ARCHIVE_PATH);
    else print_outcome_text(InsertOutcome::OriginalNotSaved, target.source_path);
    ++tally->blocked;
  } else if (outcome == InsertOutcome::SourceUnreadable) {
    std::printf("input file '%s' cannot be read (permission)", target.source_path);
    ++tally->refused;
  } else {
    print_outcome_text(outcome, target.source_path);
    if (decoded) ++tally->written;
    else if (outcome == InsertOutcome::SourceMissing || outcome == InsertOutcome::NotInIndex)
      ++tally->missing;
    else ++tally->refused;
  }
  if (entry.entry == nullptr || !entry.lies_in_data) {
    std::printf("\n");
    return;
  }
  // Only the sizes are known: an entry may hold bytes after its pixels, so a
  // picture that fills less of it is not called short.
  uint64_t room = room_after_header(entry.entry->size);
  if (pixels.width != 0) {
    uint64_t fills = pixel_block_size(pixels.width, pixels.height);
    std::printf(" (%u x %u pixels, fills %llu of the %llu bytes after the header", pixels.width,
                pixels.height, static_cast<unsigned long long>(fills),
                static_cast<unsigned long long>(room));
  } else {
    std::printf(" (room for %llu bytes", static_cast<unsigned long long>(room));
  }
  const char* holding =
      journal_trusted(*journal) ? holding_in_words(target_standing(journal, archive, t)) : nullptr;
  if (holding != nullptr) std::printf("; %s", holding);
  std::printf(")\n");
}

}  // namespace

int check_run(const char* source_suffix, CheckFindings* findings) {
  CheckFindings ignored;
  if (findings == nullptr) findings = &ignored;
  OpenedArchive opened = open_archive_for_run(true);
  findings->opening = opened.how;
  File archive(opened.stream);
  if (!archive) return 1;
  TargetNames targets[WEATHER_TARGET_COUNT];
  list_weather_targets(source_suffix, targets);
  TargetEntry entries[WEATHER_TARGET_COUNT];  // point into opened.index
  find_target_entries(*opened.index, archive.get(), targets, entries);
  Journal journal;
  open_journal(&journal, archive.get(), targets, entries);
  if (!journal.buffer) {
    std::printf("out of memory\n");
    return 1;
  }
  bool undo_readable = journal_trusted(journal);
  std::printf("Checking images (nothing is written):\n");
  Tally tally;
  DecodedPixels pixels;
  Blocker blocker = undo_readable ? foresee_blocker(journal) : Blocker::None;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    check_target(archive.get(), t, targets[t], entries[t], &journal, blocker, pixels, &tally);
  if (!undo_readable) {
    // Nothing would be written at all: the counts say what the sources are.
    std::printf("%d could be written, %d hold their picture already, %d could not, %d have no "
                "source or no entry.\n",
                tally.written, tally.in_place, tally.refused, tally.missing);
    print_untrusted_journal(journal);
    std::printf("A run would write nothing.\n");
  } else {
    std::printf("%d would be written, %d hold their picture already, %d would not, %d have no "
                "source or no entry.\n",
                tally.written, tally.in_place, tally.refused + tally.blocked, tally.missing);
    if (tally.blocked > 0) print_blocker(blocker);
  }
  findings->would_write = undo_readable ? tally.written : 0;
  if (!source_folder_exists("."))
    std::printf("There is no folder %s here: put the PNG files into a folder named %s beside "
                "%s.\n",
                SOURCE_FOLDER, SOURCE_FOLDER, ARCHIVE_PATH);
  return tally.refused > 0 || tally.blocked > 0 || !undo_readable ? 1 : 0;
}
