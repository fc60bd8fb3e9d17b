#include "undo/journal.h"

#include <new>
#include <utility>

#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "archive/owned_file.h"
#include "archive/stream_position.h"
#include "durable/crc32.h"
#include "durable/file_durability.h"
#include "undo/run_lock.h"

namespace {

// The lengths a target's pictures are measured at: its original's, the one
// it holds, the earlier ones.
int picture_lengths(const TargetRecord& record, uint32_t lengths[MAX_MEASURED_PREFIXES]) {
  int count = 0;
  auto add = [&](const Picture& picture) {
    if (picture.length != 0 && count < MAX_MEASURED_PREFIXES) lengths[count++] = picture.length;
  };
  add(record.original);
  add(record.holds);
  for (const Picture& picture : record.earlier) add(picture);
  return count;
}

// Rules 6 to 8: by its bytes, wherever the entry is now.
Standing judge(const TargetRecord& record, const StretchMeasure& measure,
               const uint32_t* lengths, int count) {
  if (record.blob == 0) return Standing::Unsaved;
  if (measure.length < record.original.length) return Standing::Shrunk;
  if (measured_holds(measure, lengths, count, record.original)) return Standing::HoldsOriginal;
  if (record.status == TargetStatus::Writing) return Standing::HoldsOurs;
  if (record.status == TargetStatus::Holds && measured_holds(measure, lengths, count, record.holds))
    return Standing::HoldsOurs;
  for (const Picture& earlier : record.earlier)
    if (measured_holds(measure, lengths, count, earlier)) return Standing::HoldsOurs;
  return Standing::Changed;
}

// Measures target t's entry: where it stands.
bool measure_target(Journal* journal, FILE* archive, int t) {
  JournalTarget& target = journal->targets[t];
  target.measured = false;
  target.known = false;
  if (target.entry == nullptr || !journal->buffer) return false;
  const TargetRecord& record = journal->state.targets[t];
  uint32_t lengths[MAX_MEASURED_PREFIXES];
  int count = picture_lengths(record, lengths);
  if (measure_stretch(archive, *target.entry, lengths, count, journal->buffer, &target.measure) !=
      ReadResult::Done) {
    std::clearerr(archive);
    return false;
  }
  target.measured = true;
  target.known = true;
  target.standing = judge(record, target.measure, lengths, count);
  return true;
}

bool share_bytes(const ArchiveEntry& a, const ArchiveEntry& b) {
  uint64_t a_end = uint64_t{a.offset} + changeable_stretch(a.size);
  uint64_t b_end = uint64_t{b.offset} + changeable_stretch(b.size);
  return a.offset < b_end && b.offset < a_end;
}

// The targets of `targets` and every one whose entry shares bytes with one
// of them: a write into one changes the others.
TargetSet with_shared_bytes(const Journal& journal, TargetSet targets) {
  TargetSet all = targets;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const ArchiveEntry* entry = journal.targets[t].entry;
    if (!(targets & target_bit(t)) || entry == nullptr) continue;
    for (int other = 0; other < WEATHER_TARGET_COUNT; ++other)
      if (journal.targets[other].entry != nullptr && share_bytes(*entry, *journal.targets[other].entry))
        all |= target_bit(other);
  }
  return all;
}

bool needs_new_original(Standing standing) {
  return standing == Standing::Unsaved || standing == Standing::Changed ||
         standing == Standing::Shrunk;
}

// Rule 8: an entry the application grew, its bytes carried over, has bytes
// past its kept original that are the application's too. A write may reach
// them, so they join the original before it.
bool grown_past_original(const Journal& journal, int t) {
  const JournalTarget& target = journal.targets[t];
  const TargetRecord& record = journal.state.targets[t];
  return record.blob != 0 && target.known && target.measure.length > record.original.length &&
         (target.standing == Standing::HoldsOurs || target.standing == Standing::HoldsOriginal);
}

// The slot a run writes next: the one that is not the state (rule 2).
uint64_t next_slot_position(const Journal& journal) {
  return slot_position(journal.file.slots_at, 1 - journal.file.slot_index);
}

// Commits `next` as the state: written over the older slot and forced. A
// slot that could not be forced may still reach the disk later, and a run
// that goes on as if it had not been written must not leave it standing:
// it is wiped, as far as the system lets it, and the state stays (rule 2).
bool commit_state(Journal* journal, UndoWriter* writer, const SlotState& next) {
  if (!archive_still_named(journal)) return false;
  uint64_t position = next_slot_position(*journal);
  if (!write_slot(writer, position, next) || !force_undo_file(writer)) {
    wipe_slot(writer, position);
    return false;
  }
  journal->state = next;
  journal->file.slot_index = 1 - journal->file.slot_index;
  journal->committed = true;
  return true;
}

// An earlier release's file becomes this layout before anything is written by it.
bool convert_if_earlier(Journal* journal, UndoWriter* writer) {
  if (journal->file.state != UndoFileState::Earlier) return true;
  if (!convert_legacy(journal->legacy, writer, journal->buffer)) return false;
  journal->file.state = UndoFileState::Slots;
  journal->file.version = UNDO_VERSION_SLOTS;
  journal->file.slots_at = journal->legacy.slots_at;
  journal->file.slot_index = 1;  // the converted state is in slot B
  return true;
}

// The record of a target about to be written (rule 4): where it is, and
// the picture it held among the earlier ones.
void mark_writing(TargetRecord* record, const ArchiveEntry& entry) {
  record->offset = entry.offset;
  record->size = entry.size;
  if (record->status == TargetStatus::Holds) remember_picture(record->earlier, record->holds);
  record->holds = Picture{0, 0};
  record->status = TargetStatus::Writing;
}

// What the entry holds now, as the state records it (rule 5).
void record_holding(TargetRecord* record, const ArchiveEntry& entry, const Picture& held) {
  record->offset = entry.offset;
  record->size = entry.size;
  if (held == record->original) {
    record->status = TargetStatus::None;
    record->holds = Picture{0, 0};
  } else {
    record->status = TargetStatus::Holds;
    record->holds = held;
  }
}

// What an entry holds once its bytes were kept whole as `original`: its
// header's checksum is all that is left to read.
void know_kept_bytes(Journal* journal, FILE* archive, int t, const Picture& original) {
  JournalTarget& target = journal->targets[t];
  target.known = false;
  uint32_t header_crc = 0;
  if (measure_header(archive, *target.entry, journal->buffer, &header_crc) != ReadResult::Done) {
    std::clearerr(archive);
    return;
  }
  target.measure.length = original.length;
  target.measure.whole_crc = original.crc;
  target.measure.header_crc = header_crc;
  target.known = true;
}

// Whether a write into another target's entry may have changed target t's.
bool shares_bytes_with_others(const Journal& journal, int t) {
  return with_shared_bytes(journal, target_bit(t)) != target_bit(t);
}

// Appends the originals of `keep` and commits a state that says the
// targets of `writing` are being written. A new file is made whole, then
// put in place (rule 11). Gives the targets announced.
TargetSet commit_announcement(Journal* journal, FILE* archive, TargetSet keep, TargetSet writing) {
  UndoWriter writer;
  bool fresh = !journal->exists;
  if (!archive_still_named(journal)) return 0;
  if (!open_undo_writer(&writer, fresh) || !convert_if_earlier(journal, &writer)) {
    journal->save_failure = save_failure_of(writer);
    return 0;
  }
  if (fresh) {
    journal->file.slots_at = UNDO_HEADER_SIZE;
    journal->file.slot_index = 1;  // the first state goes into slot A
    journal->state.blobs_end = blobs_start(UNDO_HEADER_SIZE);
  }
  SlotState before = journal->state;
  SlotState next = journal->state;
  next.sequence = journal->state.sequence + 1;
  File undo_in;  // the old blobs of grown entries are read from it
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(keep & target_bit(t))) continue;
    const ArchiveEntry& entry = *journal->targets[t].entry;
    BlobHead head{static_cast<uint32_t>(t), entry.offset, entry.size,
                  changeable_stretch(entry.size)};
    uint32_t crc = 0;
    TargetRecord& record = next.targets[t];
    if (journal->targets[t].standing == Standing::HoldsOurs) {
      // Grown: ours up to the old original's length, the application's after it.
      if (!undo_in) undo_in.reset(open_input_file(UNDO_FILE_PATH, "rb", FileKinds::RegularNoLink));
      if (undo_in && write_grown_blob(&writer, next.blobs_end, head, undo_in.get(), record.blob,
                                      record.original, archive, entry, journal->buffer, &crc)) {
        record.blob = next.blobs_end;
        record.original = Picture{head.length, crc};
        next.blobs_end += blob_size(head.length);
        continue;
      }
      std::clearerr(archive);
      writing &= ~with_shared_bytes(*journal, target_bit(t));
      continue;
    }
    if (!write_blob(&writer, next.blobs_end, head, archive, entry.offset, entry.key,
                    journal->buffer, &crc)) {
      // A full disk: the original is not kept, so neither it nor what shares
      // its bytes is written; the others still may be.
      std::clearerr(archive);
      writing &= ~with_shared_bytes(*journal, target_bit(t));
      continue;
    }
    // Rule 7: the picture it held stays ours, should a copy of the archive
    // from before the application's change come back.
    if (record.status == TargetStatus::Holds) remember_picture(record.earlier, record.holds);
    record.blob = next.blobs_end;
    record.original = Picture{head.length, crc};
    know_kept_bytes(journal, archive, t, record.original);
    record.status = TargetStatus::None;
    record.holds = Picture{0, 0};
    next.blobs_end += blob_size(head.length);
  }
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if ((writing & target_bit(t)) && next.targets[t].blob == 0) writing &= ~target_bit(t);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(writing & target_bit(t))) continue;
    const JournalTarget& target = journal->targets[t];
    // What a stopped run wrote is known only from the bytes: it joins the
    // pictures written before, or a copy of the archive taken after that
    // run would hold a picture the file never knew (rule 7).
    if (next.targets[t].status == TargetStatus::Writing && target.known &&
        target.standing == Standing::HoldsOurs)
      remember_picture(next.targets[t].earlier,
                       Picture{target.measure.length, target.measure.whole_crc});
    mark_writing(&next.targets[t], *target.entry);
  }
  bool committed = false;
  if (writing != 0) {
    if (fresh) {
      committed = write_header(&writer, UNDO_HEADER_SIZE) &&
                  write_slot(&writer, slot_position(UNDO_HEADER_SIZE, 0), next) &&
                  force_undo_file(&writer) && archive_still_named(journal) &&
                  finish_fresh(&writer);
      if (committed) {
        journal->state = next;
        journal->file.slot_index = 0;
        journal->committed = true;
        journal->exists = true;
        journal->made_file = true;
      }
    } else {
      // Rule 3: the blobs are on the disk before the slot that names them.
      bool blobs_written = next.blobs_end != journal->state.blobs_end;
      committed = (!blobs_written || force_undo_file(&writer)) &&
                  commit_state(journal, &writer, next);
    }
  }
  if (committed) {
    journal->announced = true;
    journal->before_announcement = before;
  }
  journal->save_failure = save_failure_of(writer);
  return committed ? writing : 0;
}

}  // namespace

void open_journal(Journal* journal, FILE* archive, const TargetNames names[WEATHER_TARGET_COUNT],
                  const TargetEntry entries[WEATHER_TARGET_COUNT]) {
  journal->archive = archive;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) journal->targets[t].entry = writable_entry(entries[t]);
  journal->buffer = make_copy_buffer();
  if (!journal->buffer) {
    journal->trust = JournalTrust::Unreadable;
    journal->file.cause = UnreadableCause::NoMemory;
    return;
  }
  journal->file = read_undo_file(UNDO_FILE_PATH);
  switch (journal->file.state) {
    case UndoFileState::Absent: journal->trust = JournalTrust::Trusted; return;
    case UndoFileState::Slots:
      journal->trust = JournalTrust::Trusted;
      journal->exists = true;
      journal->state = journal->file.slot;
      return;
    case UndoFileState::Empty: journal->trust = JournalTrust::Empty; return;
    case UndoFileState::Damaged:
      journal->trust = JournalTrust::Damaged;
      journal->state = journal->file.slot;  // a restore still goes by it, when it has one
      return;
    case UndoFileState::Unreadable: journal->trust = JournalTrust::Unreadable; return;
    case UndoFileState::Earlier: break;
  }
  read_legacy(UNDO_FILE_PATH, names, entries, archive, journal->buffer, &journal->legacy);
  const JournalScan& scan = journal->legacy.scan;
  journal->exists = true;
  if (journal->legacy.convertible) {
    journal->trust = JournalTrust::Trusted;
    journal->state = journal->legacy.state;
  } else if (scan.state == JournalState::Unreadable) {
    journal->trust = JournalTrust::Unreadable;
    journal->file.cause = scan.cause;
  } else if (scan.state == JournalState::NoRecords) {
    journal->trust = JournalTrust::Empty;
  } else if (journal->legacy.unexplained > 0) {
    journal->trust = JournalTrust::Unexplained;
  } else {
    journal->trust = JournalTrust::Damaged;
  }
}

bool journal_trusted(const Journal& journal) { return journal.trust == JournalTrust::Trusted; }

bool archive_still_named(Journal* journal) {
  if (journal->archive_replaced) return false;
  if (journal->archive == nullptr || names_open_file(ARCHIVE_PATH, journal->archive)) return true;
  journal->archive_replaced = true;
  return false;
}

Standing target_standing(Journal* journal, FILE* archive, int t) {
  JournalTarget& target = journal->targets[t];
  if (target.measured) return target.standing;
  // No original kept: whatever it holds is its original, no need to read it.
  if (target.entry != nullptr && journal->state.targets[t].blob == 0) return Standing::Unsaved;
  if (!measure_target(journal, archive, t)) return Standing::NoEntry;
  return target.standing;
}

WriteDecision decide_write(Journal* journal, FILE* archive, int t, const uint8_t* block,
                           uint32_t block_size) {
  JournalTarget& target = journal->targets[t];
  if (target.entry == nullptr || !journal->buffer) return WriteDecision::Refused;
  target.block_size = block_size;
  // The CRC-32 of the pixels unscrambled tells a known entry from the block
  // without reading it, and is what the record of a write says it holds;
  // a block found in place by reading needs neither.
  bool by_checksum = target.known && !shares_bytes_with_others(*journal, t);
  auto take_pixels_crc = [&] {
    target.pixels_crc = crc32_continue_xored(crc32_start(), block, block_size, target.entry->key);
  };
  if (by_checksum) take_pixels_crc();
  // A block that is there already needs nothing, whoever put it there.
  bool absent = by_checksum && block_absent_by_checksum(target.measure, block_size,
                                                        target.pixels_crc, &target.block);
  if (!absent && check_block(archive, *target.entry, block, block_size, journal->buffer,
                             &target.block) != ReadResult::Done) {
    std::clearerr(archive);
    return WriteDecision::Refused;
  }
  if (target.block.holds_block) return WriteDecision::InPlace;
  if (!by_checksum) take_pixels_crc();
  if (!journal_trusted(*journal)) return WriteDecision::Refused;
  if (target.announced) return WriteDecision::Write;
  return journal->announcement_tried ? WriteDecision::Refused : WriteDecision::NeedsAnnouncement;
}

namespace {

// Measures the candidates, keeps the originals their writes need and
// announces the writes (rules 3, 4, 7).
bool announce_measured(Journal* journal, FILE* archive, TargetSet candidates, int t) {
  TargetSet writing = 0;
  for (int c = 0; c < WEATHER_TARGET_COUNT; ++c)
    if ((candidates & target_bit(c)) && target_standing(journal, archive, c) != Standing::NoEntry)
      writing |= target_bit(c);
  writing = with_shared_bytes(*journal, writing);
  TargetSet keep = 0;
  for (int c = 0; c < WEATHER_TARGET_COUNT; ++c) {
    if (!(writing & target_bit(c))) continue;
    Standing standing = target_standing(journal, archive, c);
    if (standing == Standing::NoEntry) writing &= ~with_shared_bytes(*journal, target_bit(c));
    else if (needs_new_original(standing) || grown_past_original(*journal, c)) keep |= target_bit(c);
  }
  if (writing == 0) return false;
  TargetSet announced = commit_announcement(journal, archive, keep & writing, writing);
  for (int c = 0; c < WEATHER_TARGET_COUNT; ++c)
    journal->targets[c].announced = (announced & target_bit(c)) != 0;
  return journal->targets[t].announced;
}

}  // namespace

bool announce_writes(Journal* journal, FILE* archive, TargetSet candidates, int t) {
  if (journal->announcement_tried) return journal->targets[t].announced;
  journal->announcement_tried = true;
  // Only a file that proves itself is written by (rule 13), and only a run
  // that had its own buffer reads by one.
  if (!journal->buffer || !journal_trusted(*journal)) return false;
  candidates |= target_bit(t);
  // The entries are read, and their originals copied, in pieces as large as
  // the largest of them where memory allows: a blob of one piece is one
  // write, which the system puts on the disk faster. That buffer goes with
  // the announcement, before the pictures still to decode need memory.
  uint64_t largest = 0;
  for (int c = 0; c < WEATHER_TARGET_COUNT; ++c) {
    const ArchiveEntry* entry = journal->targets[c].entry;
    if ((candidates & target_bit(c)) && entry != nullptr && changeable_stretch(entry->size) > largest)
      largest = changeable_stretch(entry->size);
  }
  CopyBuffer large = largest > journal->buffer.size ? make_copy_buffer_for(largest) : CopyBuffer{};
  if (large) std::swap(journal->buffer, large);  // the run's own waits in `large`
  bool announced = announce_measured(journal, archive, candidates, t);
  if (large) std::swap(journal->buffer, large);
  return announced;
}

SaveFailure foresee_announcement(const Journal& journal) {
  if (!journal.exists)
    return can_make_file_in(".") ? SaveFailure::None : SaveFailure::FolderNotWritable;
  return can_open_for_writing(UNDO_FILE_PATH) ? SaveFailure::None : SaveFailure::FileNotWritable;
}

void note_write(Journal* journal, int t, BlockWrite result) {
  JournalTarget& target = journal->targets[t];
  // What was measured before the write no longer tells what the entry holds.
  target.known = false;
  // One failure of a target's writes leaves it unsettled, whatever follows.
  if (target.write != BlockWrite::Failed) target.write = result;
}

WritesRecord record_writes(Journal* journal, FILE* archive) {
  if (journal->archive_replaced || !archive_still_named(journal)) {
    withdraw_announcement(journal);
    return WritesRecord::ArchiveReplaced;
  }
  if (!journal_trusted(*journal) || !journal->exists) return WritesRecord::Recorded;
  // An earlier release's file is converted by the first write, so one that
  // is still unconverted had nothing written by it: its records stay as
  // they are (rule 12).
  if (journal->file.state == UndoFileState::Earlier) return WritesRecord::Recorded;
  TargetSet written = 0, failed = 0, writing = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (journal->targets[t].write == BlockWrite::Whole) written |= target_bit(t);
    if (journal->targets[t].write == BlockWrite::Failed) failed |= target_bit(t);
    // Also what a stopped run announced (rule 6): no announcement outlives this run.
    if (journal->state.targets[t].status == TargetStatus::Writing && journal->targets[t].entry)
      writing |= target_bit(t);
  }
  if (writing == 0) return WritesRecord::Recorded;
  // Rule 5, also for what a stopped run wrote: its pages may not be on the
  // disk yet.
  if (!flush_to_disk(archive)) return WritesRecord::ArchiveNotOnDisk;
  TargetSet touched = with_shared_bytes(*journal, written);
  // Whatever a failed write left there, and in what shares its bytes, is ours.
  TargetSet unsettled = with_shared_bytes(*journal, failed);
  SlotState next = journal->state;
  next.sequence = journal->state.sequence + 1;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(writing & target_bit(t)) || (unsettled & target_bit(t))) continue;
    JournalTarget& target = journal->targets[t];
    Picture now{target.measure.length, target.measure.whole_crc};
    bool alone = with_shared_bytes(*journal, target_bit(t)) == target_bit(t);
    if (target.write == BlockWrite::Whole && alone) {
      // Known without reading it back: the header, the block, what follows.
      now = picture_after_write(target.block, target.block_size, target.pixels_crc);
    } else if ((touched & target_bit(t)) || !target.known) {
      StretchMeasure measured;
      if (measure_stretch(archive, *target.entry, nullptr, 0, journal->buffer, &measured) !=
          ReadResult::Done) {
        std::clearerr(archive);
        continue;  // still writing: the next run records it
      }
      now = Picture{measured.length, measured.whole_crc};
    }
    record_holding(&next.targets[t], *target.entry, now);
  }
  UndoWriter writer;
  if (!open_undo_writer(&writer, false) || !commit_state(journal, &writer, next)) {
    if (!journal->archive_replaced) return WritesRecord::NotRecorded;
    withdraw_announcement(journal);
    return WritesRecord::ArchiveReplaced;
  }
  return WritesRecord::Recorded;
}

bool announce_restores(Journal* journal, TargetSet chosen) {
  UndoWriter writer;
  if (!open_undo_writer(&writer, false) || !convert_if_earlier(journal, &writer)) return false;
  SlotState before = journal->state;
  SlotState next = journal->state;
  next.sequence = journal->state.sequence + 1;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (chosen & target_bit(t)) mark_writing(&next.targets[t], *journal->targets[t].entry);
  if (!commit_state(journal, &writer, next)) return false;
  journal->announced = true;
  journal->before_announcement = before;
  return true;
}

bool withdraw_announcement(Journal* journal) {
  if (journal->withdrawn || !journal->announced) return true;
  File now(open_input_file(ARCHIVE_PATH, "r+b", FileKinds::RegularOnly));
  if (!now || !lock_archive(now.get(), LockMode::Exclusive) || !names_open_file(ARCHIVE_PATH, now.get()))
    return false;
  // Another run may have gone by the announcement and committed since.
  UndoFileRead read = read_undo_file(UNDO_FILE_PATH);
  if (read.state != UndoFileState::Slots || read.slot.sequence != journal->state.sequence ||
      read.slot_index != journal->file.slot_index)
    return false;
  if (journal->made_file) {
    journal->withdrawn = remove_for_good(UNDO_FILE_PATH) && flush_folder_to_disk(".");
    return journal->withdrawn;
  }
  UndoWriter writer;
  SlotState next = journal->before_announcement;
  next.sequence = journal->state.sequence + 1;
  uint64_t position = next_slot_position(*journal);
  journal->withdrawn = open_undo_writer(&writer, false) && write_slot(&writer, position, next) &&
                       force_undo_file(&writer);
  if (!journal->withdrawn) wipe_slot(&writer, position);
  return journal->withdrawn;
}

bool record_restores(Journal* journal, TargetSet restored) {
  UndoWriter writer;
  SlotState next = journal->state;
  next.sequence = journal->state.sequence + 1;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(restored & target_bit(t))) continue;
    TargetRecord& record = next.targets[t];
    record.offset = journal->targets[t].entry->offset;
    record.size = journal->targets[t].entry->size;
    record.status = TargetStatus::None;
    record.holds = Picture{0, 0};
  }
  return open_undo_writer(&writer, false) && commit_state(journal, &writer, next);
}
