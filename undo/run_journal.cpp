/*
 * Holds the rules shared by runs that patch and runs that restore: whether the undo file can be
 * relied on, which archive entries it is read against, and what goes into it after a write.
 * Entries are compared by their changeable stretch, the bytes from their offset that a run may
 * alter, so two targets that overlap there are treated as changing together. The entry table from
 * journal_entries feeds with_shared_bytes and record_written_entries. The latter must come after
 * the writes and after a committed announcement, since it appends behind that point.
 */
#include "undo/run_journal.h"

#include "archive/entry_layout.h"
#include "durable/file_durability.h"
#include "undo/journal_append.h"
#include "durable/crc32c.h"

namespace {

// Both ranges are half-open, so stretches that only touch share nothing: one covering 100 to 149
// and one starting at 150 give 150 < 150, which is false. The ends are summed in 64 bits so that a
// large offset cannot wrap.
bool share_bytes(const ArchiveEntry& a, const ArchiveEntry& b) {
  uint64_t a_end = uint64_t{a.offset} + changeable_stretch(a.size);
  uint64_t b_end = uint64_t{b.offset} + changeable_stretch(b.size);
  return a.offset < b_end && b.offset < a_end;
}

// The CRC-32C of the stretch of an entry whose block the run just wrote: the
// header's and the block's is known, only the bytes after the block are read.
ReadResult stretch_crc32c_after_block(FILE* archive, const ArchiveEntry& entry,
                                      const TargetPlan& plan, CopyBuffer& buffer, uint32_t* crc) {
  // Starts from the checksum of the header and block, so the bytes that follow must be fed in file
  // order, directly after the block. If the block reaches the end of the stretch, nothing is read
  // and this value is already the answer.
  uint32_t sum = plan.written_crc32c;
  uint64_t after_block = uint64_t{PIXEL_BLOCK_OFFSET} + plan.block_size;
  uint64_t stretch = changeable_stretch(entry.size);
  ReadResult read = ReadResult::Done;
  if (after_block < stretch)
    read = read_in_pieces(archive, entry.offset + after_block, stretch - after_block, buffer,
                          [&sum](const uint8_t* bytes, size_t length) {
                            sum = crc32c_continue(sum, bytes, length);
                            return true;
                          });
  *crc = sum;
  // The sum is handed out even after a failed read and then covers only part of the stretch, so
  // callers must check the result before using it.
  return read;
}

const char* unreadable_in_words(UnreadableCause cause) {
  switch (cause) {
    case UnreadableCause::Unknown: break;
    case UnreadableCause::NotPlainFile:
      return "it is a link or not a plain file, which this program never reads or writes "
             "through; put the undo file itself there";
    case UnreadableCause::HardLinked:
      return "it has a second name (a hard link), so every write to it would change another "
             "file too; copy it, delete it, and give the copy its name";
    case UnreadableCause::NoPermission:
      return "the system does not let it be opened (no permission, or another program holds "
             "it); try again once it can be read";
    case UnreadableCause::NotUndoFile: return "it is not an undo file of this program";
    case UnreadableCause::ReadFailed: return "reading it failed";
    case UnreadableCause::NoMemory: return "out of memory";
  }
  // Reached for Unknown: null tells the caller to end its sentence without a reason.
  return nullptr;
}

}  // namespace

bool journal_is_trusted(const JournalScan& scan) {
  return (scan.state == JournalState::Absent || scan.state == JournalState::Readable) &&
         scan.foreign_saves == 0;
}

// A SAVE in the tail is enough whatever the entry holds now, but an ORIG counts only if its
// checksum matches: bytes that differ from the announced ones stay unexplained.
bool change_is_explained(const JournalScan& scan, int t, uint32_t crc32c) {
  return !scan.uncommitted_tail || (scan.tail_saves & target_bit(t)) != 0 ||
         ((scan.tail_originals & target_bit(t)) != 0 && scan.tail_original_crc[t] == crc32c);
}

void print_untrusted_journal(const JournalScan& scan, int unexplained) {
  std::printf("Could not read the saved originals in %s", UNDO_FILE_PATH);
  switch (scan.state) {
    case JournalState::Unreadable: {
      const char* why = unreadable_in_words(scan.cause);
      std::printf("%s%s.\n", why != nullptr ? ": " : "", why != nullptr ? why : "");
      return;
    }
    case JournalState::NoRecords:
      std::printf(": it is empty or cut short inside its header, which no run leaves.\n"
                  "Nothing was written. If rm384a.dat holds its original pictures (never patched, "
                  "or brought back\nfrom your copy), delete %s and run again.\n",
                  UNDO_FILE_PATH);
      return;
    case JournalState::Damaged:
    case JournalState::Absent:
    case JournalState::Readable: break;
  }
  // Unexplained pictures are tested first because a file cut short can still be Readable, and they
  // need the advice that also mentions the user's own copy.
  if (unexplained > 0)
    std::printf(": it is cut short after its last complete record, and %d %s bytes it cannot "
                "tell from this program's.\nNothing was written. Run the program with --restore, "
                "then bring back the rest of rm384a.dat from your copy.\n",
                unexplained, unexplained == 1 ? "picture holds" : "pictures hold");
  else if (scan.foreign_saves > 0 || scan.state == JournalState::Damaged)
    std::printf(": part of it is damaged or cut short.\nNothing was written. Run the program "
                "with --restore, which puts back what can be checked.\n");
  else
    std::printf(".\n");
}

// The result borrows the names and entries, so both arrays' data must outlive it. An unusable
// target keeps its index with a null entry, which later loops skip.
TargetEntries journal_entries(const TargetNames names[WEATHER_TARGET_COUNT],
                              const TargetPlan plans[WEATHER_TARGET_COUNT]) {
  TargetEntries entries{};
  entries.names = names;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const TargetPlan& plan = plans[t];
    bool usable = plan.entry != nullptr && plan.lies_in_data && plan.entry->size >= PIXEL_BLOCK_OFFSET;
    entries.entries[t] = usable ? plan.entry : nullptr;
  }
  return entries;
}

TargetSet with_shared_bytes(const TargetEntries& entries, TargetSet targets) {
  TargetSet all = targets;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    // Tests the given set, not the growing one, so sharing is not followed further: if A overlaps
    // B and B overlaps C, but A and C are apart, {A} gives {A, B}, because writing A leaves C's
    // bytes alone.
    if (!(targets & target_bit(t)) || entries.entries[t] == nullptr) continue;
    for (int other = 0; other < WEATHER_TARGET_COUNT; ++other)
      if (entries.entries[other] != nullptr &&
          share_bytes(*entries.entries[t], *entries.entries[other]))
        all |= target_bit(other);
  }
  return all;
}

WritesRecord record_written_entries(FILE* archive, const TargetEntries& entries, TargetSet written,
                                    uint64_t committed_end, CopyBuffer& buffer,
                                    const TargetPlan* plans) {
  if (written == 0 || committed_end == 0) return WritesRecord::Recorded;
  // Nothing needs forcing only when every entry still holds the bytes that
  // an earlier run forced to the disk before it recorded them.
  bool wrote = plans == nullptr;
  for (int t = 0; t < WEATHER_TARGET_COUNT && !wrote; ++t)
    wrote = (written & target_bit(t)) && !(plans[t].kept && plans[t].holds_held);
  // A HELD on the disk before the bytes it describes could make a power cut
  // look like a change by someone else.
  if (wrote && !flush_to_disk(archive)) return WritesRecord::ArchiveNotOnDisk;
  uint32_t held_crc[WEATHER_TARGET_COUNT] = {};
  TargetSet held = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    // A written target without an entry is never added to held, so the final comparison then
    // reports NotRecorded.
    if (!(written & target_bit(t)) || entries.entries[t] == nullptr) continue;
    const ArchiveEntry& entry = *entries.entries[t];
    // Another target's block may have landed in a stretch that shares bytes.
    bool alone = with_shared_bytes(entries, target_bit(t)) == target_bit(t);
    // The checksum comes from the cheapest source that is still valid: the written block plus the
    // bytes after it, the earlier measurement of a kept entry, or a full read. Overlapping entries
    // always take the full read.
    uint32_t header_crc = 0;
    ReadResult read = ReadResult::Done;
    if (plans != nullptr && alone && plans[t].written)
      read = stretch_crc32c_after_block(archive, entry, plans[t], buffer, &held_crc[t]);
    else if (plans != nullptr && alone && plans[t].kept && plans[t].measured)
      held_crc[t] = plans[t].measured_crc32c;  // as it was before the run
    else
      read = stretch_crc32c(archive, entry, buffer, &held_crc[t], &header_crc);
    // A failed read drops only this target; the others can still be recorded.
    if (read == ReadResult::Done) held |= target_bit(t);
  }
  if (held == 0) return WritesRecord::NotRecorded;
  JournalAppend journal;
  if (!reopen_journal(committed_end, &journal) ||
      append_marks(&journal, RecordKind::Held, held, held_crc) == 0)
    return WritesRecord::NotRecorded;
  bool committed = commit_journal(&journal) != 0;
  // A partial group is committed too, but does not count as success: with written 0b111 and one
  // failed read, held may be 0b101, and the caller gets NotRecorded.
  return committed && held == written ? WritesRecord::Recorded : WritesRecord::NotRecorded;
}
