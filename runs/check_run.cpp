#include "runs/check_run.h"

#include <cstdio>

#include "archive/archive_whereabouts.h"
#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "archive/owned_file.h"
#include "archive/read_ahead.h"
#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "runs/archive_opening.h"
#include "runs/near_misses.h"
#include "runs/refused_source_words.h"
#include "runs/remedy_words.h"
#include "runs/target_verdict.h"
#include "runs/undo_file_words.h"
#include "runs/wrapped_text.h"
#include "undo/journal.h"

namespace {

// A target's details stand on lines of their own under its line, so that
// every line fits the width whatever the names and sizes.
constexpr int DETAIL_INDENT = 6;
constexpr int DETAIL_CONTINUATION = 8;

void print_detail(const Paragraph& words, int width) {
  print_wrapped(words, width, DETAIL_INDENT, DETAIL_CONTINUATION);
}

void print_detail_text(const char* text, int width) {
  print_wrapped_text(text, width, DETAIL_INDENT, DETAIL_CONTINUATION);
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

Blocker foresee_blocker(const Journal& journal) {
  File archive(open_input_file(ARCHIVE_PATH, "r+b", FileKinds::RegularOnly));
  if (!archive) return Blocker::ArchiveNotWritable;
  switch (foresee_announcement(journal)) {
    case SaveFailure::None: return Blocker::None;
    case SaveFailure::FolderNotWritable: return Blocker::FolderNotWritable;
    default: return Blocker::UndoFileNotWritable;
  }
}

void print_blocker(Blocker blocker, int width) {
  Paragraph words;
  switch (blocker) {
    case Blocker::None: return;
    case Blocker::ArchiveNotWritable:
      add_text(&words, "%s cannot be opened for writing %s: ", ARCHIVE_PATH, READ_ONLY_OR_HELD);
      add_remedy(&words, Remedy::ArchiveHeld, false);
      add_text(&words, ", and run again.");
      break;
    case Blocker::UndoFileNotWritable:
      add_text(&words, "%s, which keeps the originals, cannot be written %s: ", UNDO_FILE_PATH,
               READ_ONLY_OR_HELD);
      add_remedy(&words, Remedy::UndoFileHeld, false);
      add_text(&words, ", and run again.");
      break;
    case Blocker::FolderNotWritable:
      add_text(&words, "No file can be made in this folder, so %s cannot keep the originals: ",
               UNDO_FILE_PATH);
      add_remedy(&words, Remedy::NeedsRights, false);
      add_text(&words, ".");
      break;
  }
  print_wrapped(words, width, 0, 0);
}

// A target a run would write but cannot here now: what stands in the way,
// which the lines after the count say more of. Its original may be saved
// long since; what cannot be had is the record of the write.
void print_blocked_target(Blocker blocker) {
  switch (blocker) {
    case Blocker::None: return;
    case Blocker::ArchiveNotWritable:
      std::printf("not written: %s cannot be written", ARCHIVE_PATH);  // where the run would stop
      return;
    case Blocker::UndoFileNotWritable:
      std::printf("not written: %s cannot be written", UNDO_FILE_PATH);
      return;
    case Blocker::FolderNotWritable:
      std::printf("not written: no file can be made in this folder");
      return;
  }
}

// After "Could not load data file.": whether there is one here at all.
void print_where_the_archive_is(int width) {
  Paragraph words;
  if (archive_name_taken_here()) {
    add_text(&words, "%s here cannot be read as the application's archive: another program may "
                     "be using it, this user may not read it, or it is damaged or another file "
                     "of that name.",
             ARCHIVE_PATH);
  } else if (archive_only_in_folder_above()) {
    add_text(&words, "There is no %s in this folder, but the folder above holds one: ",
             ARCHIVE_PATH);
    add_remedy(&words, Remedy::MoveUp, false);
    add_text(&words, ".");
  } else {
    add_text(&words, "There is no %s in this folder: run the program in the application's "
                     "folder, the one that holds %s.",
             ARCHIVE_PATH, ARCHIVE_PATH);
  }
  print_wrapped(words, width, 0, 0);
}

// "1 holds", "2 hold": the count line reads right for one.
const char* verb(int count, const char* one, const char* more) { return count == 1 ? one : more; }

// What --check goes through, target by target.
struct Check {
  FILE* archive = nullptr;
  const TargetNames* targets = nullptr;  // all WEATHER_TARGET_COUNT of them, and their entries
  const TargetEntry* entries = nullptr;
  Journal* journal = nullptr;
  Blocker blocker = Blocker::None;
  int width = LINE_WIDTH;
  DecodedPixels pixels;
  SourceAhead sources[WEATHER_TARGET_COUNT];  // opened before the first decode, as a run's are
  VerdictCounts counts;
  bool blocked = false;  // a target would be written, but a run could not write here now
};

// The patch run's own decision for target t, without its writes.
Foreseen check_target(Check* check, int t) {
  const TargetNames& target = check->targets[t];
  const TargetEntry& entry = check->entries[t];
  DecodedPixels& pixels = check->pixels;
  Journal* journal = check->journal;
  std::printf("  %s ... ", target.target_name);
  std::fflush(stdout);
  InsertOutcome outcome = decode_for_entry(target.source_path, entry, &pixels, &check->sources[t]);
  bool decoded = outcome == InsertOutcome::Written;
  InsertOutcome foretold = outcome;
  bool in_place = false, blocked = false;
  if (decoded) {
    uint32_t block_size = block_size_of(pixels);
    WriteDecision decision =
        decide_write(journal, check->archive, t, pixels.bgra.get(), block_size);
    // An undo file that cannot be read stops the whole run, which the count
    // line says: the target itself could be written.
    if (journal_trusted(*journal) || decision != WriteDecision::Refused) {
      BlockVerdict verdict = block_verdict(decision, check->blocker == Blocker::None);
      in_place = verdict == BlockVerdict::InPlace;
      blocked = verdict == BlockVerdict::Refused && decision != WriteDecision::Refused;
      foretold = outcome_of_verdict(verdict, true);
    }
  }
  Foreseen foreseen;
  foreseen.verdict = verdict_of(foretold, in_place);
  foreseen.outcome = foretold;
  bool refused = source_refused(outcome);
  if (refused) foreseen.refused = pixels.refused.kind;
  if (blocked) foreseen.blocked_by = check->blocker;
  count_verdict(&check->counts, foreseen.verdict);
  check->blocked |= blocked;
  if (in_place)
    std::printf("already holds this picture: a run writes nothing");
  else if (foreseen.blocked_by != Blocker::None)
    print_blocked_target(foreseen.blocked_by);
  else if (outcome == InsertOutcome::SourceUnreadable || outcome == InsertOutcome::SourceNotAFile)
    std::printf("input file '%s' cannot be read", target.source_path);
  else
    print_outcome_text(foretold, target.source_path);
  std::printf("\n");
  if (outcome == InsertOutcome::SourceUnreadable)
    print_detail_text("the system does not let this user read it (permission)", check->width);
  if (outcome == InsertOutcome::DecodeFailed)
    print_detail_text("libpng could not read it: damaged, cut short, or over 4096 pixels wide or "
                      "high; save it again",
                      check->width);
  Paragraph kind;
  if (refused && add_refused_source_words(&kind, pixels.refused, false))
    print_detail(kind, check->width);
  if (entry.entry == nullptr || !entry.lies_in_data) return foreseen;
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
  print_detail(size, check->width);
  Standing standing = journal_trusted(*journal) ? target_standing(journal, check->archive, t)
                                                : Standing::NoEntry;
  // One verdict an entry: a picture already there is no original to the
  // undo file when it keeps none of it (it was deleted, or never made).
  const char* holding = in_place && standing == Standing::Unsaved
                            ? "holds this picture already, and no original of it is saved"
                            : holding_in_words(standing);
  if (holding != nullptr) print_detail_text(holding, check->width);
  uint64_t spare = decoded ? spare_rows(pixels.width, pixels.height, room) : 0;
  if (spare > 0) {
    Paragraph warning;
    add_text(&warning, "warning: smaller than the space it replaces (%llu more of its rows would "
                       "fit):\nit will look garbled unless the original is that small too",
             static_cast<unsigned long long>(spare));
    print_detail(warning, check->width);
    foreseen.smaller = true;
  }
  return foreseen;
}

}  // namespace

int check_run(const char* source_suffix, CheckFindings* findings, int width) {
  CheckFindings ignored;
  if (findings == nullptr) findings = &ignored;
  OpenedArchive opened = open_archive_for_run(true);
  findings->opening = opened.how;
  File archive(opened.stream);
  if (!archive) {
    if (opened.how == ArchiveOpening::NotLoaded) print_where_the_archive_is(width);
    return 1;
  }
  TargetNames* targets = findings->targets;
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
  Check check;
  open_sources_ahead(targets, entries, check.sources);
  check.archive = archive.get();
  check.targets = targets;
  check.entries = entries;
  check.journal = &journal;
  check.width = width;
  check.blocker = undo_readable ? foresee_blocker(journal) : Blocker::None;
  TargetSet missing = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    findings->foreseen[t] = check_target(&check, t);
    if (findings->foreseen[t].outcome == InsertOutcome::SourceMissing) missing |= target_bit(t);
  }
  // Scripts read this line: it starts with "N would be written, " (or
  // "could", where the undo file cannot be read).
  const VerdictCounts& counts = check.counts;
  const char* would = undo_readable ? "would" : "could";
  Paragraph count_line;
  add_text(&count_line, "%d %s be written, %d %s it already, %d %s not, %d %s no source, %d %s no entry.",
              counts.written, would, counts.in_place, verb(counts.in_place, "holds", "hold"),
              counts.not_written, would, counts.no_source, verb(counts.no_source, "has", "have"),
              counts.no_entry, verb(counts.no_entry, "has", "have"));
  print_wrapped(count_line, width, 0, 0);
  if (!undo_readable) {
    // Nothing would be written at all: the counts say what the sources are.
    Paragraph why;
    untrusted_journal_words(journal, &why);
    print_wrapped(why, width, 0, 0);
    std::printf("A run would write nothing.\n");
  } else if (check.blocked) {
    print_blocker(check.blocker, width);
  }
  NearMisses found;
  look_for_near_misses(".", source_suffix, targets, missing, &found);
  print_near_misses(found, targets, source_suffix, width, 0, 0);
  // A hint says where the pictures are instead.
  if (found.source_folder_missing && !found_any(found)) {
    Paragraph words;
    add_text(&words, "There is no folder %s here: put the PNG files into a folder named %s beside "
                     "%s.",
             SOURCE_FOLDER, SOURCE_FOLDER, ARCHIVE_PATH);
    print_wrapped(words, width, 0, 0);
  }
  findings->would_write = undo_readable ? counts.written : 0;
  return counts.not_written > 0 || !undo_readable ? 1 : 0;
}
