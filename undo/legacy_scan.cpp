#include "undo/legacy_scan.h"

#include <cerrno>
#include <cstring>
#include <new>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "archive/little_endian.h"
#include "archive/owned_file.h"
#include "archive/stream_position.h"
#include "durable/zero_bytes.h"

namespace {

// The unit a disk writes whole.
constexpr uint64_t DISK_SECTOR = 512;

// A SAVE record of a group that has not been committed yet.
struct GroupSave {
  int target;  // -1: for no target, or for another offset or size
  int named_target;  // the target of its name, -1 for none
  SavedOriginal save;
  uint32_t offset, size;  // of the entry it was saved from
  uint64_t bytes_there;  // of its saved bytes, up to the file's end
};

// The records since the last commit, applied only when their commit comes.
// What it holds does not grow with the group: a new file carries every
// original over in one group.
struct Group {
  uint64_t start;
  uint32_t crc;
  bool holds_saves;
  bool saved[WEATHER_TARGET_COUNT];  // `newest` holds the target's newest SAVE
  GroupSave newest[WEATHER_TARGET_COUNT];
  bool other_place[WEATHER_TARGET_COUNT];  // its newest SAVE of another place
  GroupSave newest_other_place[WEATHER_TARGET_COUNT];
  uint32_t elsewhere[WEATHER_TARGET_COUNT];
  // The target's newest SAVE of the group is of another place than its
  // entry's now (only when `any_save`).
  bool any_save[WEATHER_TARGET_COUNT];
  bool newest_save_elsewhere[WEATHER_TARGET_COUNT];
  uint32_t foreign;
  // Marks in the order they came; later ones win. No writer puts more than
  // three in a group.
  struct Mark {
    RecordKind kind;
    RecordHead head;
  };
  int mark_count;
  Mark marks[4];
  bool too_many_marks;
};

void start_group(Group* group, uint64_t start) {
  *group = Group{};
  group->start = start;
  group->crc = crc32_start();
}

void add_save(Group* group, const GroupSave& save) {
  group->holds_saves = true;
  if (save.named_target < 0) {
    ++group->foreign;
    return;
  }
  group->any_save[save.named_target] = true;
  group->newest_save_elsewhere[save.named_target] = save.target < 0;
  if (save.target < 0) {
    ++group->elsewhere[save.named_target];
    group->other_place[save.named_target] = true;
    group->newest_other_place[save.named_target] = save;
  } else {
    group->saved[save.target] = true;
    group->newest[save.target] = save;
  }
}

void match_target(const LegacyTargets& targets, const RecordHead& head, GroupSave* save) {
  save->target = save->named_target = -1;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (std::strcmp(targets.names[t].target_name, head.name) != 0) continue;
    save->named_target = t;
    const ArchiveEntry* entry = targets.entries[t];
    if (entry != nullptr && entry->offset == head.offset && entry->size == head.size) save->target = t;
    return;
  }
}

void apply_group(JournalScan* scan, const LegacyTargets& targets, const Group& group) {
  // Version 1 kept no marks: any entry it saved may hold its pictures.
  bool saves_only = scan->version == UNDO_VERSION_SAVES_ONLY;
  scan->foreign_saves += group.foreign;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    EntryHistory& entry = scan->entries[t];
    entry.saves_elsewhere += group.elsewhere[t];
    if (group.other_place[t]) {
      entry.saved_elsewhere = true;
      entry.elsewhere = group.newest_other_place[t].save;
      entry.elsewhere_offset = group.newest_other_place[t].offset;
      entry.elsewhere_size = group.newest_other_place[t].size;
    }
    if (group.any_save[t]) entry.elsewhere_now = group.newest_save_elsewhere[t];
    if (group.any_save[t] && entry.elsewhere_now) {
      entry.marks_offset = entry.elsewhere_offset;
      entry.marks_size = entry.elsewhere_size;
      entry.planned_there = saves_only;
      entry.held_there = false;
    }
    if (!group.saved[t]) continue;
    entry.saved = true;
    entry.original = group.newest[t].save;
    entry.planned = saves_only;
    entry.held = false;
  }
  for (int m = 0; m < group.mark_count; ++m) {
    const RecordHead& head = group.marks[m].head;
    if (head.kind == RecordKind::Originals) continue;  // tells only of a group cut short
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
      if (!(head.targets & target_bit(t))) continue;
      EntryHistory& entry = scan->entries[t];
      if (head.kind == RecordKind::Place) {
        const ArchiveEntry* now = targets.entries[t];
        entry.elsewhere_now = now == nullptr || now->offset != head.place_offset[t] ||
                              now->size != head.place_size[t];
        if (entry.elsewhere_now) {
          entry.marks_offset = head.place_offset[t];
          entry.marks_size = head.place_size[t];
        }
        continue;
      }
      if (entry.elsewhere_now) {  // of the entry at another place
        entry.planned_there = head.kind == RecordKind::Plan;
        entry.held_there = head.kind == RecordKind::Held;
        entry.held_there_crc = head.held_crc[t];
        continue;
      }
      entry.planned = head.kind == RecordKind::Plan;
      entry.held = head.kind == RecordKind::Held;
      entry.held_crc = head.held_crc[t];
    }
  }
}

enum class Stop { End, Cut, Garbage, Unreadable };

// Whether the file holds only zeros from `from` to `size`: what a file
// system gives back for appends a power cut lost. Holes are skipped without
// reading them; the rest is compared at memory speed.
bool rest_is_zeros(FILE* file, uint64_t from, uint64_t size, CopyBuffer& buffer) {
  if (!buffer) return false;
  uint64_t position = from;
#if defined(SEEK_DATA)
  int fd = fileno(file);
  while (position < size) {
    off_t data = lseek(fd, static_cast<off_t>(position), SEEK_DATA);
    if (data < 0) return errno == ENXIO;  // nothing but a hole to the end
    if (static_cast<uint64_t>(data) >= size) return true;  // grown since: a hole up to `size`
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < data) break;  // read the rest
    uint64_t data_end = static_cast<uint64_t>(hole) < size ? static_cast<uint64_t>(hole) : size;
    bool zeros = true;
    ReadResult read = read_in_pieces(file, static_cast<uint64_t>(data), data_end - data, buffer,
                                     [&zeros](const uint8_t* bytes, size_t length) {
                                       zeros = all_zero(bytes, length);
                                       return zeros;
                                     });
    if (read != ReadResult::Done) return false;
    position = data_end;
  }
#endif
  if (position >= size) return true;
  return read_in_pieces(file, position, size - position, buffer,
                        [](const uint8_t* bytes, size_t length) { return all_zero(bytes, length); }) ==
         ReadResult::Done;
}

// The file read ahead in one piece: the records are small, and a run reads
// every one of them.
struct ReadAhead {
  static constexpr size_t SIZE = 8 * 1024;
  uint64_t start = 0;
  size_t length = 0;
  uint8_t bytes[SIZE];
};

// Copies `length` bytes at `position` (all there, by the caller's count).
bool read_ahead(FILE* file, ReadAhead* ahead, uint64_t position, uint8_t* out, size_t length) {
  if (position < ahead->start || position + length > ahead->start + ahead->length) {
    ahead->start = position;
    ahead->length = seek_to(file, position) ? std::fread(ahead->bytes, 1, ReadAhead::SIZE, file) : 0;
    if (length > ahead->length) return false;
  }
  std::memcpy(out, ahead->bytes + (position - ahead->start), length);
  return true;
}

struct Walk {
  FILE* file;
  ReadAhead* ahead;
  uint64_t size;
  uint32_t version;
  const LegacyTargets* targets;
  JournalScan* scan;
  Group group;
  uint64_t stop_position;
  bool bad_saves;  // version 1: a SAVE record whose saved bytes fail their checksum
};

// A SAVE record of version 1 counts on its own once its bytes check out.
bool saved_bytes_hold(FILE* file, const SavedOriginal& save, CopyBuffer& buffer) {
  uint32_t crc = save.head_crc;
  ReadResult read = read_in_pieces(file, save.data_position, save.saved_length, buffer,
                                   [&crc](const uint8_t* bytes, size_t length) {
                                     crc = crc32_continue(crc, bytes, length);
                                     return true;
                                   });
  return read == ReadResult::Done && crc == save.stored_crc;
}

Stop walk_records(Walk* walk, CopyBuffer& buffer) {
  uint64_t position = walk->scan->records_start;
  start_group(&walk->group, position);
  uint8_t bytes[MAX_RECORD_HEAD_SIZE + RECORD_CRC_SIZE];
  for (;;) {
    walk->stop_position = position;
    if (position == walk->size) return Stop::End;
    uint64_t left = walk->size - position;
    size_t there = left < sizeof bytes ? static_cast<size_t>(left) : sizeof bytes;
    if (!read_ahead(walk->file, walk->ahead, position, bytes, there)) return Stop::Unreadable;
    // A conversion to the slot layout stopped before its header was written:
    // only the converter puts the slot mark right after the last record. Of
    // a mark that crosses into the next sector, a power cut may have kept
    // only the part in this one.
    size_t in_sector = DISK_SECTOR - static_cast<size_t>(position % DISK_SECTOR);
    size_t mark_here = in_sector < sizeof SLOT_MARK ? in_sector : sizeof SLOT_MARK;
    if (position == walk->scan->committed_end && there >= mark_here &&
        std::memcmp(bytes, SLOT_MARK, mark_here) == 0) {
      walk->size = walk->scan->file_size = position;
      return Stop::End;
    }
    RecordHead head;
    size_t head_size = 0;
    HeadDecode decoded = decode_record_head(bytes, there, &head, &head_size);
    if (decoded == HeadDecode::CutShort) return Stop::Cut;
    if (decoded == HeadDecode::NotARecord) return Stop::Garbage;
    if (walk->version == UNDO_VERSION_SAVES_ONLY && head.kind != RecordKind::Save) {
      // Marks after a first release's records whose own checksum holds are
      // this program's: a run taking the file over stopped before its header
      // said version 2, so none of them counted yet.
      uint64_t mark_size = record_size(head, head_size);
      bool whole_mark = left >= mark_size && mark_size <= there &&
                        read_le32(bytes + head_size) == crc32_continue(crc32_start(), bytes, head_size);
      return whole_mark ? Stop::End : Stop::Garbage;
    }
    uint64_t whole_size = record_size(head, head_size);
    uint32_t head_crc = crc32_continue(crc32_start(), bytes, head_size);
    Group& group = walk->group;

    if (head.kind == RecordKind::Save) {
      GroupSave save{};
      match_target(*walk->targets, head, &save);
      save.save = SavedOriginal{position, position + head_size, head.saved_length, head_crc, 0};
      save.offset = head.offset;
      save.size = head.size;
      save.bytes_there = left - head_size;
      if (save.bytes_there > head.saved_length) save.bytes_there = head.saved_length;
      if (left < whole_size) {
        add_save(&group, save);  // for the tail's check against the archive
        return Stop::Cut;
      }
      uint8_t stored[RECORD_CRC_SIZE];
      if (!read_ahead(walk->file, walk->ahead, position + whole_size - RECORD_CRC_SIZE, stored,
                      sizeof stored))
        return Stop::Unreadable;
      save.save.stored_crc = read_le32(stored);
      group.crc = crc32_continue(crc32_continue(group.crc, bytes, head_size), stored, sizeof stored);
      // Its head holds, so the records after it can still be read: they are
      // restored, and this one is reported.
      if (walk->version == UNDO_VERSION_SAVES_ONLY && !saved_bytes_hold(walk->file, save.save, buffer))
        walk->bad_saves = true;
      add_save(&group, save);
      if (walk->version == UNDO_VERSION_SAVES_ONLY) {
        apply_group(walk->scan, *walk->targets, group);
        walk->scan->committed_end = position + whole_size;
        start_group(&group, position + whole_size);
      }
      position += whole_size;
      continue;
    }

    // Marks and commits are small: the whole record is in `bytes`.
    if (left < whole_size) return Stop::Cut;
    if (read_le32(bytes + head_size) != head_crc) return Stop::Garbage;
    if (head.kind == RecordKind::Commit) {
      bool holds_saves = (head.flags & COMMIT_HOLDS_SAVES) != 0;
      if (head.group_start != group.start || head.group_crc != group.crc ||
          holds_saves != group.holds_saves || group.too_many_marks)
        return Stop::Garbage;
      apply_group(walk->scan, *walk->targets, group);
      walk->scan->committed_end = position + whole_size;
      start_group(&group, position + whole_size);
    } else {
      if (group.mark_count < 4) group.marks[group.mark_count++] = Group::Mark{head.kind, head};
      else group.too_many_marks = true;
      group.crc = crc32_continue(group.crc, bytes, head_size + RECORD_CRC_SIZE);
    }
    position += whole_size;
  }
}

// After bytes that are no record: a commit further on whose own checksum
// holds shows that records which counted were damaged, unless it can be the
// commit of a group of marks that was cut off on its way to the disk (the
// last record of the file, written with its group in one flush).
bool commit_follows(FILE* file, uint64_t from, uint64_t size) {
  static const char mark[RECORD_MARK_SIZE] = {'C', 'O', 'M', 'T'};
  uint8_t window[4096 + COMMIT_RECORD_SIZE];
  for (uint64_t at = from; at + COMMIT_RECORD_SIZE <= size;) {
    uint64_t left = size - at;
    size_t there = left < sizeof window ? static_cast<size_t>(left) : sizeof window;
    if (!read_exactly_at(file, at, window, there)) return true;  // unreadable: assume the worst
    for (size_t i = 0; i + COMMIT_RECORD_SIZE <= there; ++i) {
      if (std::memcmp(window + i, mark, sizeof mark) != 0) continue;
      RecordHead head;
      size_t head_size = 0;
      if (decode_record_head(window + i, COMMIT_RECORD_SIZE, &head, &head_size) != HeadDecode::Whole ||
          head.kind != RecordKind::Commit)
        continue;
      if (read_le32(window + i + head_size) !=
          crc32_continue(crc32_start(), window + i, head_size))
        continue;
      bool last_record = at + i + COMMIT_RECORD_SIZE == size;
      if ((head.flags & COMMIT_HOLDS_SAVES) != 0 || !last_record) return true;
    }
    if (there < sizeof window) break;
    at += there - COMMIT_RECORD_SIZE + 1;
  }
  return false;
}

// The uncommitted SAVE records of the last group: each must still match its
// entry, which was never written after it.
bool tail_matches_archive(const Walk& walk, FILE* archive, CopyBuffer& buffer) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!walk.group.saved[t]) continue;  // no entry this run could have written
    const GroupSave& save = walk.group.newest[t];
    const ArchiveEntry& entry = *walk.targets->entries[t];
    bool matches = false;
    if (stretch_matches(walk.file, save.save.data_position, archive, entry.offset,
                        save.bytes_there, buffer, &matches) != ReadResult::Done ||
        !matches)
      return false;
  }
  return true;
}

// Past damage: a SAVE record whose own checksum holds is an original that
// may be restored, wherever it lies; it speaks only for an entry that the
// records before the damage did not save. Only a record of its entry's place
// and stretch is checked, and no more bytes are checksummed than the file
// holds: bytes that pose as many long records cost no more than the file.
void salvage_saves(const Walk& walk, uint64_t from, CopyBuffer& buffer) {
  static const char mark[RECORD_MARK_SIZE] = {'S', 'A', 'V', 'E'};
  uint8_t window[4096 + MAX_RECORD_HEAD_SIZE];
  constexpr size_t STEP = sizeof window - MAX_RECORD_HEAD_SIZE;
  TargetSet saved_before = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (walk.scan->entries[t].saved) saved_before |= target_bit(t);
  uint64_t checksum_budget = walk.size;
  for (uint64_t at = from; at < walk.size; at += STEP) {
    uint64_t left = walk.size - at;
    size_t there = left < sizeof window ? static_cast<size_t>(left) : sizeof window;
    if (!read_exactly_at(walk.file, at, window, there)) return;
    // A head that starts in the overlap is read whole in the next window.
    size_t starts = there == sizeof window ? STEP : there;
    for (size_t i = 0; i < starts; ++i) {
      if (i + RECORD_MARK_SIZE > there || std::memcmp(window + i, mark, sizeof mark) != 0) continue;
      RecordHead head;
      size_t head_size = 0;
      if (decode_record_head(window + i, there - i, &head, &head_size) != HeadDecode::Whole ||
          head.kind != RecordKind::Save)
        continue;
      GroupSave found{};
      match_target(*walk.targets, head, &found);
      if (found.target < 0 || (saved_before & target_bit(found.target)) ||
          head.saved_length != changeable_stretch(head.size) ||
          head.saved_length > checksum_budget)
        continue;
      uint64_t position = at + i;
      uint64_t whole_size = record_size(head, head_size);
      uint8_t stored[RECORD_CRC_SIZE];
      if (walk.size - position < whole_size ||
          !read_exactly_at(walk.file, position + whole_size - RECORD_CRC_SIZE, stored, sizeof stored))
        continue;
      SavedOriginal save{position, position + head_size, head.saved_length,
                         crc32_continue(crc32_start(), window + i, head_size), read_le32(stored)};
      checksum_budget -= head.saved_length;
      if (!saved_bytes_hold(walk.file, save, buffer)) continue;
      EntryHistory& entry = walk.scan->entries[found.target];
      entry.saved = true;  // a later one wins, as in the records that count
      entry.elsewhere_now = false;
      entry.original = save;
      entry.planned = true;
      entry.held = false;
    }
  }
}

// A tail that must have counted: its SAVE records are originals too.
void keep_tail_saves(JournalScan* scan, const Group& group) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const GroupSave& save = group.newest[t];
    if (!group.saved[t] || save.bytes_there < save.save.saved_length) continue;
    EntryHistory& entry = scan->entries[t];
    if (entry.saved) continue;
    entry.saved = true;
    entry.elsewhere_now = false;
    entry.original = save.save;
    entry.planned = true;
  }
}

// The file header and the floor after it. True when records follow to be
// walked; `scan` then tells where they start (and is Damaged when the floor
// is), else why there are none.
bool read_journal_head(FILE* file, CopyBuffer& buffer, JournalScan* scan) {
  scan->cause = UnreadableCause::NoMemory;
  if (!buffer) return false;
  scan->cause = UnreadableCause::ReadFailed;
  if (!stream_size(file, &scan->file_size)) return false;
  uint8_t header[LEGACY_HEADER_SIZE];
  size_t got = scan->file_size < sizeof header ? static_cast<size_t>(scan->file_size) : sizeof header;
  if (!read_exactly_at(file, 0, header, got)) return false;
  scan->cause = UnreadableCause::NotUndoFile;
  if (std::memcmp(header, UNDO_MAGIC, got < sizeof UNDO_MAGIC ? got : sizeof UNDO_MAGIC) != 0)
    return false;
  if (got < sizeof header) {
    scan->state = JournalState::NoRecords;
    return false;
  }
  scan->version = read_le32(header + UNDO_VERSION_FIELD);
  if (scan->version != UNDO_VERSION_SAVES_ONLY && scan->version != UNDO_VERSION_JOURNAL) return false;
  scan->records_start = LEGACY_HEADER_SIZE;
  if (scan->version == UNDO_VERSION_JOURNAL) {
    uint8_t floor[FLOOR_RECORD_SIZE];
    uint64_t left = scan->file_size - LEGACY_HEADER_SIZE;
    size_t there = left < sizeof floor ? static_cast<size_t>(left) : sizeof floor;
    scan->cause = UnreadableCause::ReadFailed;
    if (!read_exactly_at(file, LEGACY_HEADER_SIZE, floor, there)) return false;
    switch (decode_floor_record(floor, there, &scan->floor)) {
      case FloorDecode::Absent: break;  // a file of the release before
      case FloorDecode::Whole:
        scan->has_floor = true;
        scan->records_start = FLOORED_RECORDS_START;
        break;
      case FloorDecode::Damaged:  // what was committed is unknown
        scan->state = JournalState::Damaged;
        scan->records_start = FLOORED_RECORDS_START;
        break;
    }
  }
  scan->committed_end = scan->records_start;
  return true;
}

// Bytes that are no record (nor zeros), after the records walked, that must
// have counted: a commit follows them, or they lie among a first release's
// records, which each counted on their own.
bool garbage_counted(const Walk& walk) {
  const JournalScan& scan = *walk.scan;
  if (scan.version == UNDO_VERSION_SAVES_ONLY)
    // A takeover's first mark is forced to the disk alone: before it is
    // there whole, nothing longer follows the first release's records.
    return scan.file_size - walk.stop_position > PLAN_RECORD_SIZE;
  return commit_follows(walk.file, walk.stop_position, scan.file_size);
}

// What follows the last commit, when the file is readable. `zeros_from_stop`:
// the walk stopped at zeros that run to the end.
void note_uncommitted_tail(const Walk& walk, bool zeros_from_stop, CopyBuffer& buffer) {
  JournalScan& scan = *walk.scan;
  // Zeros after the last commit are appends a power cut lost: no tail.
  scan.uncommitted_tail = !(zeros_from_stop && walk.stop_position == scan.committed_end) &&
                          !rest_is_zeros(walk.file, scan.committed_end, scan.file_size, buffer);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (walk.group.saved[t]) scan.tail_saves |= target_bit(t);
  if (walk.group.mark_count > 0 && walk.group.marks[0].kind == RecordKind::Originals) {
    const RecordHead& originals = walk.group.marks[0].head;
    scan.tail_originals = originals.targets;
    std::memcpy(scan.tail_original_crc, originals.held_crc, sizeof scan.tail_original_crc);
  }
}

// Walks the records and judges what they say against the archive.
JournalState judge_records(Walk* walk, FILE* archive, CopyBuffer& buffer) {
  JournalScan& scan = *walk->scan;
  Stop stop = walk_records(walk, buffer);
  if (stop == Stop::Unreadable) return JournalState::Unreadable;
  bool zeros_from_stop =
      stop == Stop::Garbage && rest_is_zeros(walk->file, walk->stop_position, scan.file_size, buffer);
  bool counted_garbage = stop == Stop::Garbage && !zeros_from_stop && garbage_counted(*walk);
  // Every run commits before it writes, and a new file appears only once it
  // holds a commit: a file with none was not left by a run or a power cut,
  // nor one that ends before its floor.
  bool never_committed =
      scan.version == UNDO_VERSION_JOURNAL && scan.committed_end == scan.records_start;
  bool below_floor = scan.has_floor && scan.committed_end < scan.floor;
  bool lost_records = counted_garbage || never_committed || below_floor;
  if (lost_records || walk->bad_saves || !tail_matches_archive(*walk, archive, buffer)) {
    // A tail that must have counted: its SAVE records are originals too, and
    // so is any whole one past the damage.
    keep_tail_saves(&scan, walk->group);
    if (lost_records) salvage_saves(*walk, walk->stop_position, buffer);
    return JournalState::Damaged;
  }
  note_uncommitted_tail(*walk, zeros_from_stop, buffer);
  return JournalState::Readable;
}

// What made the last read fail.
UnreadableCause read_failure_cause() { return cause_of_failed_read(errno); }

}  // namespace

JournalScan scan_journal(const char* path, const LegacyTargets& targets, FILE* archive,
                         CopyBuffer& buffer) {
  JournalScan scan{};
  scan.state = JournalState::Unreadable;
  errno = 0;
  File file(open_input_file(path, "rb", FileKinds::RegularNoLink));
  std::unique_ptr<ReadAhead> ahead;
  if (!file) {
    if (errno == ENOENT) scan.state = JournalState::Absent;
    scan.cause = cause_of_failed_open(errno);
  } else {
    errno = 0;
    if (read_journal_head(file.get(), buffer, &scan)) {
      ahead.reset(new (std::nothrow) ReadAhead);
      scan.cause = ahead ? UnreadableCause::ReadFailed : UnreadableCause::NoMemory;
    } else if (scan.cause == UnreadableCause::ReadFailed) {
      scan.cause = read_failure_cause();
    }
  }
  if (ahead) {
    Walk walk{file.get(), ahead.get(), scan.file_size, scan.version, &targets, &scan, {}, 0, false};
    errno = 0;
    if (scan.state == JournalState::Damaged) salvage_saves(walk, scan.records_start, buffer);
    else scan.state = judge_records(&walk, archive, buffer);
    if (scan.state == JournalState::Unreadable) scan.cause = read_failure_cause();
  }
  return scan;
}

bool journal_is_trusted(const JournalScan& scan) {
  return (scan.state == JournalState::Absent || scan.state == JournalState::Readable) &&
         scan.foreign_saves == 0;
}

bool change_is_explained(const JournalScan& scan, int t, uint32_t crc32c) {
  return !scan.uncommitted_tail || (scan.tail_saves & target_bit(t)) != 0 ||
         ((scan.tail_originals & target_bit(t)) != 0 && scan.tail_original_crc[t] == crc32c);
}
