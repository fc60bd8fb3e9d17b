/*
 * Rehearses a patch run: every target's source is decoded against the entry planned for it, and a
 * line tells the outcome, the sizes and what the entry holds now. check_run builds its inputs in a
 * fixed order, since each step takes the result of the one before: targets, plans, journal
 * entries, then a single journal scan. check_target is called once per target with its share of
 * these, reuses one copy buffer, and adds to the Tally behind the summary and the exit code.
 */
#include "patch/check_run.h"

#include <cstdio>
#include <memory>

#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/owned_file.h"
#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "undo/entry_state.h"
#include "undo/journal_scan.h"
#include "undo/run_journal.h"
#include "undo/run_lock.h"

namespace {

const char* holding_in_words(EntryState state) {
  switch (state) {
    case EntryState::Unsaved: return "holds its original, not saved yet";
    case EntryState::HoldsOriginal: return "holds its saved original";
    case EntryState::HoldsOurs: return "holds a picture this program wrote";
    case EntryState::ChangedElsewhere: return "holds bytes something else put there";
  }
  return "";
}

// Each target raises exactly one of written, missing and refused; smaller counts some of the
// written ones again, so it must not be added to the total.
struct Tally {
  int written = 0, smaller = 0, missing = 0, refused = 0;
};

void check_target(FILE* archive, const TargetNames& target, const TargetPlan& plan,
                  const ArchiveEntry* journal_entry, const JournalScan& scan,
                  const EntryHistory& history, CopyBuffer& buffer, Tally* tally) {
  std::printf("  %s ... ", target.target_name);
  // The line has no newline yet, so without the flush a buffered stdout could hold the name back
  // while the decode runs.
  std::fflush(stdout);
  DecodedPixels pixels;
  InsertOutcome outcome = decode_for_entry(target.source_path, plan, &pixels);
  print_outcome_text(outcome, target.source_path);
  if (outcome == InsertOutcome::Written) ++tally->written;
  else if (outcome == InsertOutcome::SourceMissing || outcome == InsertOutcome::NotInIndex) ++tally->missing;
  else ++tally->refused;
  if (plan.entry == nullptr || !plan.lies_in_data) {
    std::printf("\n");
    return;
  }
  // The sizes are unsigned: an entry shorter than the pixel offset would wrap to a huge room, so
  // it counts as 0.
  uint64_t room = plan.entry->size < PIXEL_BLOCK_OFFSET ? 0 : plan.entry->size - PIXEL_BLOCK_OFFSET;
  // decode_png_file also leaves the dimensions of a picture that is too large, so a refused source
  // can still show what it needs: 100 x 50 pixels take 20000 bytes.
  if (pixels.width != 0) {
    uint64_t fills = pixel_block_size(pixels.width, pixels.height);
    std::printf(" (%u x %u pixels, %llu of %llu bytes", pixels.width, pixels.height,
                static_cast<unsigned long long>(fills), static_cast<unsigned long long>(room));
    if (outcome == InsertOutcome::Written && fills < room) {
      std::printf(": less than the entry holds");
      ++tally->smaller;
    }
  } else {
    std::printf(" (room for %llu bytes", static_cast<unsigned long long>(room));
  }
  EntryState state;
  bool readable = scan.state == JournalState::Absent || scan.state == JournalState::NoRecords ||
                  scan.state == JournalState::Readable;
  // The state is set only by a measurement that is Done, so that test must come before
  // holding_in_words reads it.
  if (journal_entry != nullptr && readable &&
      measure_entry_state(archive, *journal_entry, history, buffer, &state) == ReadResult::Done)
    std::printf("; %s", holding_in_words(state));
  std::printf(")\n");
}

}  // namespace

int check_run(const char* source_suffix) {
  File archive(open_archive_for_run(nullptr, true));
  if (!archive) return 1;
  TargetNames targets[WEATHER_TARGET_COUNT];
  list_weather_targets(source_suffix, targets);
  TargetPlan plans[WEATHER_TARGET_COUNT];
  plan_targets(*current_index, archive.get(), targets, plans);
  TargetEntries entries = journal_entries(targets, plans);
  CopyBuffer buffer = make_copy_buffer();
  if (!buffer) {
    std::printf("out of memory\n");
    return 1;
  }
  JournalScan scan = scan_journal(UNDO_FILE_PATH, entries, archive.get(), buffer);
  // Stricter than the test in check_target: foreign saves count against the run here, although the
  // states of the entries are still printed.
  bool undo_readable = scan.state != JournalState::Unreadable &&
                       scan.state != JournalState::Damaged && scan.foreign_saves == 0;
  std::printf("Checking images (nothing is written):\n");
  Tally tally;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    check_target(archive.get(), targets[t], plans[t], entries.entries[t], scan, scan.entries[t],
                 buffer, &tally);
  std::printf("%d would be written (%d of them filling less than the entry holds), %d would "
              "not, %d have no source or no entry.\n",
              tally.written, tally.smaller, tally.refused, tally.missing);
  if (!undo_readable)
    std::printf("Could not read the saved originals in %s: a run would write nothing.\n",
                UNDO_FILE_PATH);
  // Missing sources or entries alone leave the exit code at 0.
  return tally.refused > 0 || !undo_readable ? 1 : 0;
}
