#include "undo/save_originals.h"

#include <memory>

#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "archive/owned_file.h"
#include "undo/entry_state.h"
#include "undo/journal_append.h"
#include "undo/run_journal.h"

namespace {

bool source_opens(const char* path) {
  File source(open_input_file(path, "rb", FileKinds::AnyButBlocking));
  return source != nullptr;
}

// Settles target t as safe when its stretch, of these checksums, holds what
// the last run recorded.
bool settle_if_held(PatchJournal* journal, TargetPlan& plan, uint32_t crc32c,
                    uint32_t header_crc32c) {
  plan.measured = true;
  plan.measured_crc32c = crc32c;
  plan.header_crc32c = header_crc32c;
  if (!holds_what_was_held(journal->scan.entries[plan.target], crc32c)) return false;
  plan.holds_held = true;
  journal->waiting &= ~target_bit(plan.target);
  journal->safe |= target_bit(plan.target);
  return true;
}

// Where target t stands, from one read of its entry: `to_save` when its
// bytes now are its original, `safe` when they are ours or the original.
void measure_target(FILE* archive, int t, PatchJournal* journal) {
  const ArchiveEntry& entry = *journal->entries.entries[t];
  TargetPlan& plan = journal->plans[t];
  const EntryHistory& history = journal->scan.entries[t];
  // The first run: every original is read once, as it is saved.
  if (journal->scan.state == JournalState::Absent) {
    journal->to_save |= target_bit(t);
    return;
  }
  // Quick when it holds what the last run left, the common case.
  uint32_t crc32c = 0, header_crc32c = 0;
  if (stretch_crc32c(archive, entry, journal->buffer, &crc32c, &header_crc32c) !=
      ReadResult::Done)
    return;
  if (settle_if_held(journal, plan, crc32c, header_crc32c)) return;
  // Never saved: its bytes now are its original, whatever they are.
  if (!history.saved) {
    journal->to_save |= target_bit(t);
    return;
  }
  EntryState state;
  if (measure_entry_state(archive, entry, history, journal->buffer, &state) != ReadResult::Done)
    return;
  switch (state) {
    case EntryState::Unsaved:
    case EntryState::ChangedElsewhere: journal->to_save |= target_bit(t); break;
    case EntryState::HoldsOriginal:
    case EntryState::HoldsOurs: journal->safe |= target_bit(t); break;
  }
}

// An entry alone in its bytes that held what the last run left can wait to
// be measured until its block is about to be written: one read then tells
// where it stands and whether the block is there already. An entry that
// shares bytes cannot: another target's write would change them first.
bool can_wait(const PatchJournal& journal, int t) {
  const EntryHistory& history = journal.scan.entries[t];
  return history.saved && history.held && !journal.scan.uncommitted_tail &&
         with_shared_bytes(journal.entries, target_bit(t)) == target_bit(t);
}

// Measures the targets still waiting, saves every original that is not
// saved yet and announces the writes of the targets that may be written, in
// one group on the disk. Only then may a block be written.
bool write_announcement_group(FILE* archive, PatchJournal* journal, JournalAppend& append) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if ((journal->waiting & target_bit(t)) && source_opens(journal->entries.names[t].source_path))
      measure_target(archive, t, journal);
    journal->plans[t].original_saved = false;
  }
  journal->waiting = 0;
  if (journal->to_save == 0 && journal->safe == 0) return false;
  const JournalScan& scan = journal->scan;
  if (!open_journal(scan, &append)) return false;
  // Appended to a file that has records already, the originals are announced
  // first, with what their entries hold, and put on the disk: a run stopped
  // while saving them is then told from a file cut short.
  if (journal->to_save != 0 && !append.fresh && !append.converting) {
    uint32_t crcs[WEATHER_TARGET_COUNT] = {};
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
      if (journal->to_save & target_bit(t)) crcs[t] = journal->plans[t].measured_crc32c;
    if (append_marks(&append, RecordKind::Originals, journal->to_save, crcs) == 0 ||
        !force_journal(&append))
      return false;
  }
  TargetSet safe = journal->safe;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(journal->to_save & target_bit(t))) continue;
    TargetPlan& plan = journal->plans[t];
    // Only the header's checksum is needed to record the block written
    // after it; the whole stretch's is measured again should it be kept.
    if (append_save(&append, archive, *journal->entries.entries[t], journal->buffer,
                    &plan.header_crc32c) == 0)
      break;  // a full disk: the next would not fit either, the small PLAN still may
    safe |= target_bit(t);
  }
  TargetSet announced = with_shared_bytes(journal->entries, safe);
  uint64_t plan_end =
      announced == 0 || !place_marked_entries(&append, scan, announced, journal->entries)
          ? 0
          : append_marks(&append, RecordKind::Plan, announced, nullptr);
  uint64_t committed = commit_journal(&append);
  if (committed == 0 || plan_end == 0 || committed < plan_end) return false;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (safe & target_bit(t)) journal->plans[t].original_saved = true;
  journal->announced = announced;
  journal->committed_end = committed;
  return true;
}

// The same, keeping why a save or the group failed for the run's summary
// (a save that did not fit leaves the others announced).
bool write_announcement(FILE* archive, PatchJournal* journal) {
  JournalAppend append;
  bool announced = write_announcement_group(archive, journal, append);
  if (append.error != 0) journal->save_failure = save_failure_of(append);
  return announced;
}

// Before the first write: the announcement, once.
bool announce_writes(FILE* archive, PatchJournal* journal) {
  if (journal->announced != 0) return true;
  if (journal->announcement_tried) return false;  // a disk that refused it once would again
  journal->announcement_tried = true;
  return write_announcement(archive, journal);
}

}  // namespace

OriginalsState save_originals(FILE* archive, const TargetNames targets[WEATHER_TARGET_COUNT],
                              TargetPlan plans[WEATHER_TARGET_COUNT], PatchJournal* journal) {
  journal->entries = journal_entries(targets, plans);
  journal->plans = plans;
  journal->buffer = make_copy_buffer();
  if (!journal->buffer) return OriginalsState::Ready;  // nothing can be saved
  journal->scan = scan_journal(UNDO_FILE_PATH, journal->entries, archive, journal->buffer);
  const JournalScan& scan = journal->scan;
  if (!journal_is_trusted(scan)) return OriginalsState::Untrusted;
  if (scan.uncommitted_tail) {
    // Cut short after a commit, the file may have lost the records of this
    // program's own pictures: no entry it cannot explain may pass for the
    // application's change, whose bytes would be saved as an original.
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
      EntryState state;
      uint32_t crc32c = 0;
      if (journal->entries.entries[t] != nullptr &&
          measure_entry_state(archive, *journal->entries.entries[t], scan.entries[t],
                              journal->buffer, &state, &crc32c) == ReadResult::Done &&
          state == EntryState::ChangedElsewhere && !change_is_explained(scan, t, crc32c))
        journal->unexplained |= target_bit(t);
    }
    if (journal->unexplained != 0) return OriginalsState::Untrusted;
  }
  if (scan.state == JournalState::Readable && scan.file_size > scan.committed_end) {
    drop_uncommitted_tail(scan);
    journal->scan.file_size = scan.committed_end;
  }

  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (journal->entries.entries[t] == nullptr) continue;
    // Whether the source opens is asked of a waiting one when it is measured:
    // a run whose sources are all there opens each once.
    if (can_wait(*journal, t)) journal->waiting |= target_bit(t);
    else if (source_opens(targets[t].source_path)) measure_target(archive, t, journal);
  }
  if (journal->to_save == 0) {
    // Nothing to save: the announcement waits for the first write, so a run
    // whose pictures are in their entries already writes nothing at all.
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
      plans[t].original_saved = ((journal->safe | journal->waiting) & target_bit(t)) != 0;
    journal->announcement_tried = journal->safe == 0 && journal->waiting == 0;
    return OriginalsState::Ready;
  }
  journal->announcement_tried = true;
  write_announcement(archive, journal);
  return OriginalsState::Ready;
}

BlockClearance clear_block_write(FILE* archive, TargetPlan& plan, const uint8_t* block,
                                 uint32_t block_size, PatchJournal* journal) {
  const ArchiveEntry& entry = *plan.entry;
  const uint64_t block_position = uint64_t{entry.offset} + PIXEL_BLOCK_OFFSET;
  bool same = false;
  ReadResult read = ReadResult::Failed;
  if (journal == nullptr) {
    CopyBuffer buffer = make_copy_buffer();
    if (buffer) read = holds_bytes(archive, block_position, block, block_size, buffer, &same);
  } else if (journal->waiting & target_bit(plan.target)) {
    uint32_t crc32c = 0, header_crc32c = 0;
    read = stretch_crc32c_holding(archive, entry, block, block_size, journal->buffer, &crc32c,
                                  &header_crc32c, &same);
    if (read == ReadResult::Done) settle_if_held(journal, plan, crc32c, header_crc32c);
  } else {
    read = holds_bytes(archive, block_position, block, block_size, journal->buffer, &same);
  }
  if (read != ReadResult::Done) {
    same = false;
    std::clearerr(archive);  // what cannot be read back may still be written
  }
  if (journal == nullptr) return same ? BlockClearance::Keep : BlockClearance::Write;
  // Nothing to do only when the entry holds what the last run recorded. One
  // still waiting was changed by something else: its bytes are its original
  // now, saved before anything else happens. One that a stopped run had
  // announced, or that holds its original, gets what it holds recorded.
  if (same && plan.holds_held) return BlockClearance::Keep;
  if (!announce_writes(archive, journal) || !plan.original_saved) return BlockClearance::Refuse;
  return same ? BlockClearance::Keep : BlockClearance::Write;
}

WritesRecord record_patch_writes(FILE* archive, const TargetPlan plans[WEATHER_TARGET_COUNT],
                                 PatchJournal* journal) {
  // An entry that a stopped run announced counts as ours whatever it holds,
  // until some run records what it holds: this one does, for each of them,
  // also for those it had no source for. No announcement outlives the next
  // run that finishes.
  TargetSet stale = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (journal->entries.entries[t] != nullptr && journal->scan.entries[t].planned &&
        !(journal->announced & target_bit(t)))
      stale |= target_bit(t);
  if (stale != 0 && journal->announced == 0) {
    journal->safe |= stale;
    journal->announcement_tried = false;  // the first try may have found nothing to announce
    announce_writes(archive, journal);
  }
  if (journal->committed_end == 0) return WritesRecord::Recorded;  // nothing was announced
  return record_written_entries(archive, journal->entries, journal->announced | stale,
                                journal->committed_end, journal->buffer, plans);
}
