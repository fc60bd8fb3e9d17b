#include "undo/journal_append.h"

#include <cerrno>
#include <cstring>

#include "archive/entry_layout.h"
#include "archive/little_endian.h"
#include "archive/stream_position.h"
#include "durable/file_durability.h"
#include "durable/crc32c.h"

namespace {

// Keeps what the system said of the first failure, before later calls
// overwrite it.
bool note_failure(JournalAppend* journal) {
  if (journal->error == 0) journal->error = errno != 0 ? errno : EIO;
  return false;
}

// Appends bytes of the record being written; on failure the file is cut
// back to the last whole record.
bool append_bytes(JournalAppend* journal, uint64_t* at, const uint8_t* bytes, size_t length) {
  if (journal->failed) return false;
  errno = 0;  // a write that takes nothing says no more
  if (!write_all_at(journal->fd, *at, bytes, length)) {
    note_failure(journal);
    journal->failed = !truncate_file(journal->fd, journal->end);
    return false;
  }
  *at += length;
  return true;
}

bool start_group(JournalAppend* journal, uint64_t start, bool ready) {
  journal->group_start = journal->end = start;
  journal->group_crc = crc32_start();
  journal->holds_saves = false;
  journal->failed = !ready;
  return ready || note_failure(journal);
}

uint64_t finish_record(JournalAppend* journal, uint64_t at, const uint8_t* head, size_t head_size,
                       uint32_t crc) {
  uint8_t stored[RECORD_CRC_SIZE];
  write_le32(stored, crc);
  if (!append_bytes(journal, &at, stored, sizeof stored)) return 0;
  journal->group_crc = crc32_continue(crc32_continue(journal->group_crc, head, head_size), stored,
                                      sizeof stored);
  journal->end = at;
  return at;
}

// The header, and the floor of a file that holds no commit yet.
bool write_header(int fd) {
  uint8_t header[FLOORED_RECORDS_START];
  std::memcpy(header, UNDO_MAGIC, sizeof UNDO_MAGIC);
  write_le32(header + UNDO_VERSION_FIELD, UNDO_VERSION_JOURNAL);
  encode_floor_record(FLOORED_RECORDS_START, header + UNDO_HEADER_SIZE);
  return write_all_at(fd, 0, header, sizeof header);
}

bool write_floor(int fd, uint64_t floor) {
  uint8_t record[FLOOR_RECORD_SIZE];
  encode_floor_record(floor, record);
  return write_all_at(fd, UNDO_HEADER_SIZE, record, sizeof record);
}

bool file_has_floor(int fd) {
  uint8_t record[FLOOR_RECORD_SIZE];
  uint64_t floor = 0;
  return read_all_at(fd, UNDO_HEADER_SIZE, record, sizeof record) &&
         decode_floor_record(record, sizeof record, &floor) == FloorDecode::Whole;
}

bool write_version(int fd, uint32_t version) {
  uint8_t field[4];
  write_le32(field, version);
  return write_all_at(fd, UNDO_VERSION_FIELD, field, sizeof field);
}

// The group crc over a first release's SAVE records, up to `end`: each
// record's head and its crc32, as over any group's records.
bool version_one_group_crc(int fd, uint64_t end, uint32_t* crc) {
  *crc = crc32_start();
  for (uint64_t position = UNDO_HEADER_SIZE; position < end;) {
    uint8_t head[MAX_RECORD_HEAD_SIZE];
    uint64_t left = end - position;
    size_t there = left < sizeof head ? static_cast<size_t>(left) : sizeof head;
    RecordHead fields;
    size_t head_size = 0;
    if (!read_all_at(fd, position, head, there) ||
        decode_record_head(head, there, &fields, &head_size) != HeadDecode::Whole ||
        fields.kind != RecordKind::Save)
      return false;
    uint64_t whole_size = record_size(fields, head_size);
    uint8_t stored[RECORD_CRC_SIZE];
    if (whole_size > left ||
        !read_all_at(fd, position + whole_size - RECORD_CRC_SIZE, stored, sizeof stored))
      return false;
    *crc = crc32_continue(crc32_continue(*crc, head, head_size), stored, sizeof stored);
    position += whole_size;
  }
  return true;
}

// A record without saved bytes, head and crc32 in one write: it is there
// whole or not at all.
uint64_t append_mark_record(JournalAppend* journal, const RecordHead& fields) {
  uint8_t record[MAX_RECORD_HEAD_SIZE + RECORD_CRC_SIZE];
  size_t head_size = encode_record_head(fields, record);
  write_le32(record + head_size, crc32_continue(crc32_start(), record, head_size));
  uint64_t at = journal->end;
  if (!append_bytes(journal, &at, record, head_size + RECORD_CRC_SIZE)) return 0;
  journal->group_crc = crc32_continue(journal->group_crc, record, head_size + RECORD_CRC_SIZE);
  journal->end = at;
  return at;
}

// A PLAC record of the places the entries of `targets` have now.
uint64_t append_places(JournalAppend* journal, TargetSet targets, const TargetEntries& entries) {
  RecordHead fields{};
  fields.kind = RecordKind::Place;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(targets & target_bit(t)) || entries.entries[t] == nullptr) continue;
    fields.targets |= target_bit(t);
    fields.place_offset[t] = entries.entries[t]->offset;
    fields.place_size[t] = entries.entries[t]->size;
  }
  return append_mark_record(journal, fields);
}

}  // namespace

JournalAppend::~JournalAppend() {
  if (fd < 0) return;
  close_file(fd);
  if (fresh) std::remove(NEW_UNDO_FILE_PATH);
}

bool open_journal(const JournalScan& scan, JournalAppend* journal) {
  journal->fresh = scan.state == JournalState::Absent;
  journal->converting = !journal->fresh && scan.version == UNDO_VERSION_SAVES_ONLY;
  errno = 0;
  journal->fd = journal->fresh ? create_exclusively(NEW_UNDO_FILE_PATH)
                               : open_for_update_no_link(UNDO_FILE_PATH);
  if (journal->fd < 0) return note_failure(journal);
  if (journal->fresh) {
    journal->has_floor = true;
    return start_group(journal, FLOORED_RECORDS_START, write_header(journal->fd));
  }
  journal->has_floor = scan.has_floor;
  bool ready = truncate_file(journal->fd, scan.committed_end);
  if (!journal->converting) return start_group(journal, scan.committed_end, ready);
  // The first release's SAVE records open the group that this run commits.
  uint32_t crc = 0;
  ready = ready && version_one_group_crc(journal->fd, scan.committed_end, &crc);
  start_group(journal, UNDO_HEADER_SIZE, ready);
  journal->end = scan.committed_end;
  journal->group_crc = crc;
  journal->holds_saves = scan.committed_end > UNDO_HEADER_SIZE;
  // Any entry it saved may hold its pictures: announced first. On the disk
  // before anything else is appended, that mark tells a reader that what
  // follows the first release's records is a takeover not finished yet,
  // however the disk ordered the writes after it. (An entry never saved is
  // one whatever its marks say: with none saved, all are marked, as no mark
  // may name no target.)
  TargetSet saved = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (scan.entries[t].saved) saved |= target_bit(t);
  if (saved == 0) saved = ALL_TARGETS;
  return ready && append_marks(journal, RecordKind::Plan, saved, nullptr) != 0 &&
         force_journal(journal);
}

void drop_uncommitted_tail(const JournalScan& scan) {
  int fd = open_for_update_no_link(UNDO_FILE_PATH);
  if (fd < 0) return;
  truncate_file(fd, scan.committed_end);  // failing, it stays as harmless as it was
  close_file(fd);
}

bool reopen_journal(uint64_t committed_end, JournalAppend* journal) {
  journal->fresh = false;
  journal->fd = open_for_update_no_link(UNDO_FILE_PATH);
  if (journal->fd < 0) return false;
  journal->has_floor = file_has_floor(journal->fd);
  return start_group(journal, committed_end, truncate_file(journal->fd, committed_end));
}

uint64_t append_save(JournalAppend* journal, FILE* archive, const ArchiveEntry& entry,
                     CopyBuffer& buffer, uint32_t* header_crc32c) {
  uint8_t head[MAX_RECORD_HEAD_SIZE];
  RecordHead fields = save_record_head(entry);
  size_t head_size = encode_record_head(fields, head);
  uint64_t at = journal->end;
  if (!append_bytes(journal, &at, head, head_size)) return 0;
  uint32_t crc = crc32_continue(crc32_start(), head, head_size);
  uint32_t header = 0;
  bool first = true;
  ReadResult copied = read_in_pieces(archive, entry.offset, fields.saved_length, buffer,
                                     [&](const uint8_t* bytes, size_t length) {
                                       crc = crc32_continue(crc, bytes, length);
                                       // Entries of the journal hold their header whole.
                                       if (first) header = crc32c_continue(0, bytes, PIXEL_BLOCK_OFFSET);
                                       first = false;
                                       return append_bytes(journal, &at, bytes, length);
                                     });
  *header_crc32c = header;
  if (copied != ReadResult::Done) {
    note_failure(journal);
    if (!journal->failed) journal->failed = !truncate_file(journal->fd, journal->end);
    return 0;
  }
  uint64_t start = journal->end;
  uint64_t end = finish_record(journal, at, head, head_size, crc);
  if (end == 0) return 0;
  journal->holds_saves = true;
  // The commit forces it: the disk may take it while the next is read.
  start_writing_out(journal->fd, start, end - start);
  return end;
}

uint64_t append_marks(JournalAppend* journal, RecordKind kind, TargetSet targets,
                      const uint32_t crcs[WEATHER_TARGET_COUNT]) {
  RecordHead fields{};
  fields.kind = kind;
  fields.targets = targets;
  if (kind != RecordKind::Plan) std::memcpy(fields.held_crc, crcs, sizeof fields.held_crc);
  return append_mark_record(journal, fields);
}

bool place_marked_entries(JournalAppend* journal, const JournalScan& scan, TargetSet marked,
                          const TargetEntries& entries) {
  TargetSet moved_back = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if ((marked & target_bit(t)) && scan.entries[t].elsewhere_now && entries.entries[t] != nullptr)
      moved_back |= target_bit(t);
  return moved_back == 0 || append_places(journal, moved_back, entries) != 0;
}

bool force_journal(JournalAppend* journal) {
  if (journal->failed || force_to_disk(journal->fd)) return !journal->failed;
  journal->failed = true;
  return note_failure(journal);
}

SaveFailure save_failure_of(const JournalAppend& journal) {
  switch (journal.error) {
    case 0: return SaveFailure::None;
    case ENOSPC:
#if defined(EDQUOT)
    case EDQUOT:
#endif
      return SaveFailure::DiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      // Windows refuses a file another program holds with EACCES too.
      return journal.fresh ? SaveFailure::FolderNotWritable : SaveFailure::FileNotWritable;
    case EBUSY: return SaveFailure::LeftoverHeld;
    default: return SaveFailure::Other;
  }
}

uint64_t commit_journal(JournalAppend* journal) {
  if (journal->fd < 0 || journal->end == journal->group_start) return 0;
  // A record cut by a failed write or read was dropped at once; when that
  // cut failed, here is its second chance. The whole records before it stay.
  bool ok = !journal->failed || truncate_file(journal->fd, journal->end);
  // Saved bytes are on the disk before the commit that makes them count, so a
  // commit on the disk always means its group's records are. A new file
  // counts only once it is renamed, after the force that follows its commit.
  if (ok && journal->holds_saves && !journal->fresh) ok = force_to_disk(journal->fd);
  if (!ok) note_failure(journal);
  RecordHead commit{};
  commit.kind = RecordKind::Commit;
  commit.group_start = journal->group_start;
  commit.group_crc = journal->group_crc;
  commit.flags = journal->holds_saves ? COMMIT_HOLDS_SAVES : 0;
  uint8_t head[MAX_RECORD_HEAD_SIZE];
  size_t head_size = encode_record_head(commit, head);
  uint64_t at = journal->end;
  // Everything before this group is on the disk: whatever order the disk
  // writes the floor and the commit in, no commit ends before the floor.
  if (ok && journal->has_floor) ok = write_floor(journal->fd, journal->group_start) ||
                                     note_failure(journal);
  journal->failed = !ok;
  uint64_t end = ok && append_bytes(journal, &at, head, head_size)
                     ? finish_record(journal, at, head, head_size,
                                     crc32_continue(crc32_start(), head, head_size))
                     : 0;
  if (end != 0 && !force_to_disk(journal->fd)) {
    note_failure(journal);
    end = 0;
  }
  // Until its header says version 2, a reader takes what follows the first
  // release's records for a conversion that never finished.
  if (end != 0 && journal->converting && !(write_version(journal->fd, UNDO_VERSION_JOURNAL) &&
                                           force_to_disk(journal->fd))) {
    note_failure(journal);
    end = 0;
  }
  int fd = journal->fd;
  journal->fd = -1;
  if (!close_file(fd) && end != 0) {
    note_failure(journal);
    end = 0;
  }
  if (journal->fresh) {
    if (end != 0 && !replace_file(NEW_UNDO_FILE_PATH, UNDO_FILE_PATH)) {
      note_failure(journal);
      end = 0;
    }
    if (end == 0) std::remove(NEW_UNDO_FILE_PATH);
    // The new name must be on the disk before anything relies on it.
    else if (!flush_folder_to_disk(".")) {
      note_failure(journal);
      end = 0;
    }
  }
  return end;
}
