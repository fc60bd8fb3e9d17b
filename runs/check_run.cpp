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
#include "runs/near_misses.h"
#include "runs/refused_source_words.h"
#include "runs/undo_file_words.h"
#include "runs/wrapped_text.h"
#include "undo/journal.h"

namespace {

// A target's details stand on lines of their own under its line, so that
// every line fits LINE_WIDTH columns whatever the names and sizes.
constexpr int DETAIL_INDENT = 6;
constexpr int DETAIL_CONTINUATION = 8;

void print_detail(const Paragraph& words) {
  print_wrapped(words, LINE_WIDTH, DETAIL_INDENT, DETAIL_CONTINUATION);
}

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
  int written = 0, in_place = 0, no_source = 0, no_entry = 0, refused = 0;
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
  Paragraph words;
  switch (blocker) {
    case Blocker::None: return;
    case Blocker::ArchiveNotWritable:
      add_text(&words, "%s cannot be opened for writing (it is read-only, or another program holds "
                       "it): clear its read-only flag, or close the application, and run again.",
               ARCHIVE_PATH);
      break;
    case Blocker::UndoFileNotWritable:
      add_text(&words, "%s, which keeps the originals, cannot be written (it is read-only, or "
                       "another program holds it): clear its read-only flag, or close the program "
                       "that holds it, and run again.",
               UNDO_FILE_PATH);
      break;
    case Blocker::FolderNotWritable:
      add_text(&words, "No file can be made in this folder, so %s cannot keep the originals: run "
                       "the program from an administrator prompt, or copy the application to a "
                       "folder you own.",
               UNDO_FILE_PATH);
      break;
  }
  print_wrapped(words, LINE_WIDTH, 0, 0);
}

// "1 holds", "2 hold": the count line reads right for one.
const char* verb(int count, const char* one, const char* more) { return count == 1 ? one : more; }

// The patch run's own decision for target t, without its writes.
InsertOutcome check_target(FILE* archive, int t, const TargetNames& target,
                           const TargetEntry& entry, Journal* journal, Blocker blocker,
                           DecodedPixels& pixels, Tally* tally) {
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
  } else if (decoded && decision == WriteDecision::Refused && journal_trusted(*journal)) {
    // Its entry could not be read: the run says what it would.
    print_outcome_text(InsertOutcome::OriginalNotSaved, target.source_path);
    ++tally->refused;
  } else if (decoded && decision != WriteDecision::Refused && blocker != Blocker::None) {
    // What the run would print, or where it would stop.
    if (blocker == Blocker::ArchiveNotWritable)
      std::printf("not written: %s cannot be written", ARCHIVE_PATH);
    else print_outcome_text(InsertOutcome::OriginalNotSaved, target.source_path);
    ++tally->blocked;
  } else if (outcome == InsertOutcome::SourceUnreadable) {
    std::printf("input file '%s' cannot be read", target.source_path);
    ++tally->refused;
  } else {
    print_outcome_text(outcome, target.source_path);
    if (decoded) ++tally->written;
    else if (outcome == InsertOutcome::SourceMissing) ++tally->no_source;
    else if (outcome == InsertOutcome::NotInIndex) ++tally->no_entry;
    else ++tally->refused;
  }
  std::printf("\n");
  if (outcome == InsertOutcome::SourceUnreadable)
    print_wrapped_text("the system does not let this user read it (permission)", LINE_WIDTH,
                       DETAIL_INDENT, DETAIL_CONTINUATION);
  Paragraph kind;
  if ((outcome == InsertOutcome::NotPng || outcome == InsertOutcome::NotRgba) &&
      add_refused_source_words(&kind, pixels.refused, false))
    print_detail(kind);
  if (entry.entry == nullptr || !entry.lies_in_data) return outcome;
  // Only the sizes are known: an entry may hold bytes after its pixels, so a
  // picture that fills less of it is only warned of when a row of it more
  // would fit.
  uint64_t room = room_after_header(entry.entry->size);
  Paragraph size;
  if (pixels.width != 0) {
    uint64_t fills = pixel_block_size(pixels.width, pixels.height);
    add_text(&size, "%u x %u pixels, fills %llu of the %llu bytes after the header", pixels.width,
             pixels.height, static_cast<unsigned long long>(fills),
             static_cast<unsigned long long>(room));
  } else {
    add_text(&size, "room for %llu bytes", static_cast<unsigned long long>(room));
  }
  print_detail(size);
  const char* holding =
      journal_trusted(*journal) ? holding_in_words(target_standing(journal, archive, t)) : nullptr;
  if (holding != nullptr)
    print_wrapped_text(holding, LINE_WIDTH, DETAIL_INDENT, DETAIL_CONTINUATION);
  uint64_t spare = decoded ? spare_rows(pixels.width, pixels.height, room) : 0;
  if (spare > 0) {
    Paragraph warning;
    add_text(&warning, "warning: smaller than the space it replaces (%llu more of its rows would "
                       "fit):\nit will look garbled unless the original is that small too",
             static_cast<unsigned long long>(spare));
    print_detail(warning);
  }
  return outcome;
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
  TargetSet missing = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (check_target(archive.get(), t, targets[t], entries[t], &journal, blocker, pixels, &tally) ==
        InsertOutcome::SourceMissing)
      missing |= target_bit(t);
  // Scripts read this line: it starts with "N would be written, ".
  const char* would = undo_readable ? "would" : "could";
  std::printf("%d %s be written, %d %s it already, %d %s not, %d %s no source, %d %s no entry.\n",
              tally.written, would, tally.in_place, verb(tally.in_place, "holds", "hold"),
              tally.refused + tally.blocked, would, tally.no_source,
              verb(tally.no_source, "has", "have"), tally.no_entry,
              verb(tally.no_entry, "has", "have"));
  if (!undo_readable) {
    // Nothing would be written at all: the counts say what the sources are.
    Paragraph why;
    untrusted_journal_words(journal, &why);
    print_wrapped(why, LINE_WIDTH, 0, 0);
    std::printf("A run would write nothing.\n");
  } else if (tally.blocked > 0) {
    print_blocker(blocker);
  }
  NearMisses found;
  look_for_near_misses(".", source_suffix, targets, missing, &found);
  print_near_misses(found, targets, source_suffix, LINE_WIDTH, 0, 0);
  // A hint says where the pictures are instead.
  if (found.source_folder_missing && !found_any(found)) {
    Paragraph words;
    add_text(&words, "There is no folder %s here: put the PNG files into a folder named %s beside "
                     "%s.",
             SOURCE_FOLDER, SOURCE_FOLDER, ARCHIVE_PATH);
    print_wrapped(words, LINE_WIDTH, 0, 0);
  }
  findings->would_write = undo_readable ? tally.written : 0;
  return tally.refused > 0 || tally.blocked > 0 || !undo_readable ? 1 : 0;
}
