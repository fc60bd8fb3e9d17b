#include "undo/save_originals.h"

#include <memory>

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

// Which targets need their bytes saved now, and which are safe already.
void sort_candidates(FILE* archive, const TargetNames targets[WEATHER_TARGET_COUNT],
                     const JournalScan& scan, TargetPlan plans[WEATHER_TARGET_COUNT],
                     PatchJournal* journal, TargetSet* to_save, TargetSet* safe) {
  *to_save = *safe = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const ArchiveEntry* entry = journal->entries.entries[t];
    if (entry == nullptr || !source_opens(targets[t].source_path)) continue;
    // Quick when it holds what the last run left, the common case.
    uint32_t crc32c = 0;
    if (stretch_crc32c(archive, *entry, journal->buffer, &crc32c, &plans[t].header_crc32c) !=
        ReadResult::Done)
      continue;
    plans[t].measured_crc32c = crc32c;
    if (holds_what_was_held(scan.entries[t], crc32c)) {
      *safe |= target_bit(t);
      continue;
    }
    EntryState state;
    if (measure_entry_state(archive, *entry, scan.entries[t], journal->buffer, &state) !=
        ReadResult::Done)
      continue;
    switch (state) {
      case EntryState::Unsaved:
      case EntryState::ChangedElsewhere: *to_save |= target_bit(t); break;
      case EntryState::HoldsOriginal:
      case EntryState::HoldsOurs: *safe |= target_bit(t); break;
    }
  }
}

// A journal that only grows costs every run more to read: once this many
// groups of marks have piled up, a run writes a new file with only what
// still applies.
constexpr uint32_t GROUPS_BEFORE_REWRITE = 64;

bool rewrite_wanted(const JournalScan& scan) {
  if (scan.version == UNDO_VERSION_SAVES_ONLY) return true;
  if (scan.state != JournalState::Readable || scan.mark_groups < GROUPS_BEFORE_REWRITE) return false;
  // Saves of moved entries are only counted, not kept track of: keep them.
  for (const EntryHistory& entry : scan.entries)
    if (entry.saves_elsewhere > 0) return false;
  return true;
}

// Into a new file: the originals that still apply, and the last word on
// each entry.
bool carry_over(const JournalScan& scan, JournalAppend* append, CopyBuffer& buffer) {
  File old(open_input_file(UNDO_FILE_PATH, "rb", FileKinds::RegularNoLink));
  if (!old) return false;
  // A version 1 file is carried over whole; its entries count as planned.
  bool saves_only = scan.version == UNDO_VERSION_SAVES_ONLY;
  if (saves_only && !append_saved_copies(append, old.get(), scan.committed_end, buffer))
    return false;
  TargetSet planned = 0, held = 0;
  uint32_t held_crc[WEATHER_TARGET_COUNT] = {};
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const EntryHistory& entry = scan.entries[t];
    if (!entry.saved) continue;
    if (!saves_only && append_saved_record(append, old.get(), entry.original, buffer) == 0)
      return false;
    if (entry.planned) planned |= target_bit(t);
    if (entry.held) {
      held |= target_bit(t);
      held_crc[t] = entry.held_crc;
    }
  }
  return (planned == 0 || append_marks(append, RecordKind::Plan, planned, nullptr) != 0) &&
         (held == 0 || append_marks(append, RecordKind::Held, held, held_crc) != 0);
}

}  // namespace

OriginalsState save_originals(FILE* archive, const TargetNames targets[WEATHER_TARGET_COUNT],
                              TargetPlan plans[WEATHER_TARGET_COUNT], PatchJournal* journal) {
  journal->entries = journal_entries(targets, plans);
  journal->buffer = make_copy_buffer();
  if (!journal->buffer) return OriginalsState::Ready;  // nothing can be saved
  journal->scan = scan_journal(UNDO_FILE_PATH, journal->entries, archive, journal->buffer);
  const JournalScan& scan = journal->scan;
  if (scan.state == JournalState::Unreadable || scan.state == JournalState::Damaged ||
      scan.foreign_saves > 0)
    return OriginalsState::Untrusted;

  TargetSet to_save, safe;
  sort_candidates(archive, targets, scan, plans, journal, &to_save, &safe);
  if (to_save == 0 && safe == 0) return OriginalsState::Ready;

  bool anew = rewrite_wanted(scan);
  if (to_save == 0 && !anew) {
    // A run whose pictures are in their entries already writes nothing at
    // all: the PLAN waits for the first write.
    journal->to_announce = with_shared_bytes(journal->entries, safe);
    journal->scan = scan;
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
      if (safe & target_bit(t)) plans[t].original_saved = true;
    return OriginalsState::Ready;
  }
  JournalAppend append;
  if (!open_journal(scan, &append, anew)) return OriginalsState::Ready;
  if (anew && !carry_over(scan, &append, journal->buffer)) return OriginalsState::Ready;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(to_save & target_bit(t))) continue;
    if (append_save(&append, archive, *journal->entries.entries[t], journal->buffer) == 0)
      break;  // a full disk: the next would not fit either, the small PLAN still may
    safe |= target_bit(t);
  }
  TargetSet announced = with_shared_bytes(journal->entries, safe);
  uint64_t plan_end =
      announced == 0 ? 0 : append_marks(&append, RecordKind::Plan, announced, nullptr);
  uint64_t committed = commit_journal(&append, Durability::OnDisk);
  if (committed == 0 || plan_end == 0 || committed < plan_end) return OriginalsState::Ready;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (safe & target_bit(t)) plans[t].original_saved = true;
  journal->announced = announced;
  journal->committed_end = committed;
  return OriginalsState::Ready;
}

bool announce_writes(PatchJournal* journal) {
  if (journal->announced != 0) return true;
  TargetSet targets = journal->to_announce;
  journal->to_announce = 0;  // one try: a disk that refused it once would again
  if (targets == 0) return false;
  JournalAppend append;
  uint64_t committed = 0;
  if (open_journal(journal->scan, &append) &&
      append_marks(&append, RecordKind::Plan, targets, nullptr) != 0)
    committed = commit_journal(&append, Durability::OnDisk);
  if (committed == 0) return false;
  journal->announced = targets;
  journal->committed_end = committed;
  return true;
}

void record_patch_writes(FILE* archive, const TargetPlan plans[WEATHER_TARGET_COUNT],
                         PatchJournal* journal) {
  record_written_entries(archive, journal->entries, journal->announced, journal->committed_end,
                         journal->buffer, plans);
}
