#include "runs/check_run.h"

#include <cstdio>
#include <memory>

#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/owned_file.h"
#include "archive/weather_targets.h"
#include "patch/insert_image.h"
#include "runs/archive_opening.h"
#include "undo/entry_state.h"
#include "undo/journal_scan.h"
#include "undo/run_journal.h"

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

struct Tally {
  int written = 0, in_place = 0, missing = 0, refused = 0;
  int unexplained = 0;  // changed, and the undo file, cut short, cannot tell by whom
};

// Whether the archive's pixel block holds the decoded pixels already: then a
// run writes nothing for this target.
bool block_in_place(FILE* archive, const ArchiveEntry& entry, DecodedPixels& pixels,
                    CopyBuffer& buffer) {
  uint32_t block_size = scramble_for_entry(entry, &pixels);
  bool same = false;
  return holds_bytes(archive, uint64_t{entry.offset} + PIXEL_BLOCK_OFFSET, pixels.bgra.get(),
                     block_size, buffer, &same) == ReadResult::Done &&
         same;
}

void check_target(FILE* archive, int t, const TargetNames& target, const TargetPlan& plan,
                  const ArchiveEntry* journal_entry, bool undo_readable, const JournalScan& scan,
                  CopyBuffer& buffer, DecodedPixels& pixels, Tally* tally) {
  std::printf("  %s ... ", target.target_name);
  std::fflush(stdout);
  InsertOutcome outcome = decode_for_entry(target.source_path, plan, &pixels);
  bool in_place = outcome == InsertOutcome::Written &&
                  block_in_place(archive, *plan.entry, pixels, buffer);
  if (in_place) {
    std::printf("already holds this picture: a run writes nothing");
    ++tally->in_place;
  } else if (outcome == InsertOutcome::SourceUnreadable) {
    std::printf("input file '%s' cannot be read (permission)", target.source_path);
    ++tally->refused;
  } else {
    print_outcome_text(outcome, target.source_path);
    if (outcome == InsertOutcome::Written) ++tally->written;
    else if (outcome == InsertOutcome::SourceMissing || outcome == InsertOutcome::NotInIndex) ++tally->missing;
    else ++tally->refused;
  }
  if (plan.entry == nullptr || !plan.lies_in_data) {
    std::printf("\n");
    return;
  }
  // Only the sizes are known: an entry may hold bytes after its pixels, so a
  // picture that fills less of it is not called short.
  uint64_t room = room_after_header(plan.entry->size);
  if (pixels.width != 0) {
    uint64_t fills = pixel_block_size(pixels.width, pixels.height);
    std::printf(" (%u x %u pixels, fills %llu of the %llu bytes after the header", pixels.width,
                pixels.height, static_cast<unsigned long long>(fills),
                static_cast<unsigned long long>(room));
  } else {
    std::printf(" (room for %llu bytes", static_cast<unsigned long long>(room));
  }
  EntryState state;
  uint32_t crc32c = 0;
  if (journal_entry != nullptr && undo_readable &&
      measure_entry_state(archive, *journal_entry, scan.entries[t], buffer, &state, &crc32c) ==
          ReadResult::Done) {
    if (state == EntryState::ChangedElsewhere && !change_is_explained(scan, t, crc32c)) {
      std::printf("; holds bytes that %s, cut short, cannot explain", UNDO_FILE_PATH);
      ++tally->unexplained;
    } else {
      std::printf("; %s", holding_in_words(state));
    }
  }
  std::printf(")\n");
}

}  // namespace

int check_run(const char* source_suffix) {
  OpenedArchive opened = open_archive_for_run(true);
  File archive(opened.stream);
  if (!archive) return 1;
  TargetNames targets[WEATHER_TARGET_COUNT];
  list_weather_targets(source_suffix, targets);
  TargetPlan plans[WEATHER_TARGET_COUNT];  // point into opened.index
  plan_targets(*opened.index, archive.get(), targets, plans);
  TargetEntries entries = journal_entries(targets, plans);
  CopyBuffer buffer = make_copy_buffer();
  if (!buffer) {
    std::printf("out of memory\n");
    return 1;
  }
  JournalScan scan = scan_journal(UNDO_FILE_PATH, entries, archive.get(), buffer);
  bool undo_readable = journal_is_trusted(scan);
  std::printf("Checking images (nothing is written):\n");
  Tally tally;
  DecodedPixels pixels;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    check_target(archive.get(), t, targets[t], plans[t], entries.entries[t], undo_readable, scan,
                 buffer, pixels, &tally);
  if (!undo_readable || tally.unexplained > 0) {
    // Nothing would be written at all: the counts say what the sources are.
    std::printf("%d could be written, %d hold their picture already, %d could not, %d have no "
                "source or no entry.\n",
                tally.written, tally.in_place, tally.refused, tally.missing);
    print_untrusted_journal(scan, tally.unexplained);
    std::printf("A run would write nothing.\n");
  } else {
    std::printf("%d would be written, %d hold their picture already, %d would not, %d have no "
                "source or no entry.\n",
                tally.written, tally.in_place, tally.refused, tally.missing);
  }
  if (!source_folder_exists("."))
    std::printf("There is no folder %s here: put the PNG files into a folder named %s beside "
                "%s.\n",
                SOURCE_FOLDER, SOURCE_FOLDER, ARCHIVE_PATH);
  return tally.refused > 0 || !undo_readable || tally.unexplained > 0 ? 1 : 0;
}
