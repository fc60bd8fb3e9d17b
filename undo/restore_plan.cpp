#include "undo/restore_plan.h"

#include <memory>
#include <new>

#include "archive/entry_layout.h"
#include "archive/entry_scrambling.h"
#include "archive/file_opening.h"
#include "archive/stream_position.h"
#include "durable/file_durability.h"
#include "undo/legacy_entry_state.h"
#include "undo/legacy_saved_bytes.h"
#include "undo/undo_file.h"

namespace {

// Whether the state tells of a picture of this program in target t's entry
// at any time: one it holds, held before, or is being written. An original
// kept for a run that then wrote nothing there was never replaced.
bool ever_replaced(const TargetRecord& record) {
  if (record.status != TargetStatus::None || record.holds.length != 0) return true;
  for (const Picture& earlier : record.earlier)
    if (earlier.length != 0) return true;
  return false;
}

// Where the copy of each target to restore lies in the file: the order of
// the writes is the reverse (rule 9).
uint64_t copy_position(const OriginalCopy& copy) {
  return copy.saved_record ? copy.saved.position : copy.blob;
}

void order_newest_first(RestorePlan* plan) {
  plan->count = 0;
  TargetSet left = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (plan->put_back[t] == PutBack::Planned) left |= target_bit(t);
  while (left != 0) {
    int newest = -1;
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
      if ((left & target_bit(t)) &&
          (newest < 0 || copy_position(plan->copies[t]) > copy_position(plan->copies[newest])))
        newest = t;
    left &= ~target_bit(newest);
    plan->order[plan->count++] = newest;
  }
}

// By the state: each kept original goes back where the entry holds ours or
// its original (rules 7, 8).
void plan_by_state(Journal* journal, FILE* archive, RestorePlan* plan) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const TargetRecord& record = journal->state.targets[t];
    if (record.blob == 0) continue;
    plan->copies[t].blob = record.blob;
    plan->copies[t].head =
        BlobHead{static_cast<uint32_t>(t), record.offset, record.size, record.original.length};
    PutBack& put_back = plan->put_back[t];
    switch (target_standing(journal, archive, t)) {
      case Standing::NoEntry:
        // An entry there whose bytes could not be read is not gone.
        put_back = journal->targets[t].entry == nullptr ? PutBack::Gone : PutBack::EntryReadFailed;
        break;
      case Standing::Shrunk: put_back = PutBack::Gone; break;
      case Standing::HoldsOriginal:
        put_back = PutBack::Planned;
        plan->already_original |= target_bit(t);
        if (!ever_replaced(record)) plan->never_replaced |= target_bit(t);
        break;
      case Standing::HoldsOurs: put_back = PutBack::Planned; break;
      case Standing::Unsaved:
      case Standing::Changed: put_back = PutBack::Changed; break;
    }
  }
}

// A file with no state to go by: the newest blob of each target found
// anywhere in it whose head and bytes check (rule 13).
void plan_salvage(Journal* journal, RestorePlan* plan) {
  uint64_t blobs[WEATHER_TARGET_COUNT] = {};
  BlobHead heads[WEATHER_TARGET_COUNT] = {};
  if (plan->undo) salvage_blobs(plan->undo.get(), journal->file.file_size, journal->buffer, blobs, heads);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (journal->targets[t].entry == nullptr) continue;
    if (blobs[t] == 0) {
      plan->put_back[t] = PutBack::NoCopy;
      continue;
    }
    plan->put_back[t] = PutBack::Planned;
    plan->copies[t].blob = blobs[t];
    plan->copies[t].head = heads[t];
  }
}

// An earlier release's file that does not prove itself: what that release's
// restore did, without writing to the file.
void plan_from_earlier(Journal* journal, FILE* archive, RestorePlan* plan) {
  const JournalScan& scan = journal->legacy.scan;
  plan->foreign_saves = scan.foreign_saves;
  plan->damaged = scan.state == JournalState::Damaged;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const EntryHistory& history = scan.entries[t];
    PutBack& put_back = plan->put_back[t];
    put_back = history.saves_elsewhere > 0 ? PutBack::Gone : PutBack::NothingKept;
    const ArchiveEntry* entry = journal->targets[t].entry;
    if (!history.saved || entry == nullptr) {
      // A damaged file may have held its saved copy where nothing can be read.
      if (put_back == PutBack::NothingKept && plan->damaged && entry != nullptr)
        put_back = PutBack::NoCopy;
      continue;
    }
    EntryState state;
    uint32_t crc32c = 0;
    if (measure_entry_state(archive, *entry, history, journal->buffer, &state, &crc32c) !=
        ReadResult::Done) {
      std::clearerr(archive);
      put_back = PutBack::EntryReadFailed;
      continue;
    }
    // In a damaged file the marks may be lost: any saved entry may hold ours.
    if (scan.state == JournalState::Readable && state == EntryState::ChangedElsewhere) {
      put_back = change_is_explained(scan, t, crc32c) ? PutBack::Changed : PutBack::Unexplained;
      continue;
    }
    put_back = PutBack::Planned;
    plan->copies[t].saved_record = true;
    plan->copies[t].saved = history.original;
    if (state == EntryState::HoldsOriginal) plan->already_original |= target_bit(t);
  }
}

// The bytes of target t's original as its entry stores them now, in a new
// buffer of `*length` bytes.
PutBack read_copy(const RestorePlan& plan, const ArchiveEntry& entry, int t,
                       std::unique_ptr<uint8_t[]>* bytes) {
  const OriginalCopy& copy = plan.copies[t];
  if (!plan.undo) return PutBack::CopyReadFailed;
  FILE* undo = plan.undo.get();
  if (copy.saved_record) {
    // Saved where the entry is now, scrambled as it stores them.
    switch (read_saved_bytes(undo, copy.saved, bytes)) {
      case SavedBytesRead::Read: return PutBack::Restored;
      case SavedBytesRead::Damaged: return PutBack::CopyDamaged;
      case SavedBytesRead::ReadFailed: return PutBack::CopyReadFailed;
      case SavedBytesRead::NoStorage: return PutBack::NoStorage;
    }
    return PutBack::CopyDamaged;
  }
  uint8_t head_bytes[BLOB_HEAD_SIZE];
  BlobHead found;
  ReadAt got = read_at(undo, copy.blob, head_bytes, sizeof head_bytes);
  if (got != ReadAt::Whole) return got == ReadAt::Failed ? PutBack::CopyReadFailed : PutBack::NoCopy;
  if (!decode_blob_head(head_bytes, &found) || found.target != copy.head.target ||
      found.length != copy.head.length)
    return PutBack::NoCopy;
  uint32_t length = copy.head.length;
  bytes->reset(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
  if (!*bytes) return PutBack::NoStorage;
  switch (read_blob_bytes(undo, copy.blob, copy.head, bytes->get())) {
    case BlobRead::Read: break;
    case BlobRead::Damaged: return PutBack::CopyDamaged;
    case BlobRead::ReadFailed: return PutBack::CopyReadFailed;
  }
  xor_buffer(bytes->get(), entry.key, length);
  return PutBack::Restored;
}

}  // namespace

void plan_restore(Journal* journal, FILE* archive, RestorePlan* plan) {
  plan->undo.reset(open_input_file(UNDO_FILE_PATH, "rb", FileKinds::RegularNoLink));
  if (journal->trust == JournalTrust::Trusted) {
    plan->announce = true;
    plan_by_state(journal, archive, plan);
  } else if (journal->file.state == UndoFileState::Earlier) {
    plan_from_earlier(journal, archive, plan);
  } else {
    // A damaged file is never written: what it lost stays for a person to see.
    plan->damaged = true;
    if (journal->file.has_slot) plan_by_state(journal, archive, plan);
    else plan_salvage(journal, plan);
  }
  order_newest_first(plan);
}

bool announce_restore(Journal* journal, const RestorePlan& plan) {
  TargetSet chosen = 0;
  for (int i = 0; i < plan.count; ++i) chosen |= target_bit(plan.order[i]);
  return announce_restores(journal, chosen);
}

namespace {

PutBack write_original(const Journal& journal, FILE* archive, const RestorePlan& plan, int t) {
  const ArchiveEntry* entry = journal.targets[t].entry;
  if (entry == nullptr) return PutBack::WriteFailed;
  const OriginalCopy& copy = plan.copies[t];
  uint32_t length = copy.saved_record ? copy.saved.saved_length : copy.head.length;
  // Never past the entry's stretch: not a byte outside it is written (rule 14).
  if (length > changeable_stretch(entry->size)) return PutBack::WriteFailed;
  std::unique_ptr<uint8_t[]> bytes;
  PutBack read = read_copy(plan, *entry, t, &bytes);
  if (read != PutBack::Restored) return read;
  if (!write_exactly_at(archive, entry->offset, bytes.get(), length)) {
    std::clearerr(archive);
    return PutBack::WriteFailed;
  }
  return PutBack::Restored;
}

}  // namespace

void put_back(Journal* journal, FILE* archive, RestorePlan* plan, int t) {
  if (plan->put_back[t] != PutBack::Planned) return;
  plan->put_back[t] = write_original(*journal, archive, *plan, t);
}
