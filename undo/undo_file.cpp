#include "undo/undo_file.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "archive/file_opening.h"
#include "archive/little_endian.h"
#include "archive/owned_file.h"
#include "archive/read_ahead.h"
#include "archive/stream_position.h"
#include "durable/crc32.h"
#include "durable/file_durability.h"

namespace {

enum class BlobsCheck { Whole, Damaged, ReadFailed };

// Where the stored checksum of target t's blob lies, by what the state says.
uint64_t stored_crc_place(const SlotState& slot, int t) {
  return slot.targets[t].blob + BLOB_HEAD_SIZE + slot.targets[t].original.length;
}

// Whether the next blob the state names starts right after target t's
// stored checksum: blobs appended by one run follow each other, and the
// checksum and the next head are then read in one go.
bool next_blob_follows(const SlotState& slot, int t) {
  int next = t + 1;
  while (next < WEATHER_TARGET_COUNT && slot.targets[next].blob == 0) ++next;
  return next < WEATHER_TARGET_COUNT && slot.targets[next].blob == stored_crc_place(slot, t) + 4;
}

// Every blob the state names is there whole, its head as written: a file cut
// or overwritten since lost what the state counts (rule 13). A read the
// system refused tells nothing of the file (rule 2).
BlobsCheck named_blobs_check(FILE* file, const UndoFileRead& read) {
  const SlotState& slot = read.slot;
  if (slot.blobs_end > read.file_size) return BlobsCheck::Damaged;
  // The heads and checksums lie far apart in a file of originals: from a
  // cold disk each would be a wait of its own, so the system is asked for
  // them all before the first is read.
  bool head_asked = false;  // with the checksum before it
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (slot.targets[t].blob == 0) continue;
    if (!head_asked) read_ahead_range(file, slot.targets[t].blob, BLOB_HEAD_SIZE);
    head_asked = next_blob_follows(slot, t);
    read_ahead_range(file, stored_crc_place(slot, t), head_asked ? 4 + BLOB_HEAD_SIZE : 4);
  }
  auto read_part = [file](uint64_t position, uint8_t* bytes, size_t length, BlobsCheck* failed) {
    ReadAt got = read_at(file, position, bytes, length);
    if (got == ReadAt::Whole) return true;
    *failed = got == ReadAt::Failed ? BlobsCheck::ReadFailed : BlobsCheck::Damaged;
    return false;
  };
  uint8_t tail[4 + BLOB_HEAD_SIZE];
  bool head_in_tail = false;  // the previous read brought this blob's head
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const TargetRecord& target = slot.targets[t];
    if (target.blob == 0) continue;
    uint8_t head_bytes[BLOB_HEAD_SIZE];
    BlobHead head;
    BlobsCheck failed = BlobsCheck::Damaged;
    if (head_in_tail) std::memcpy(head_bytes, tail + 4, sizeof head_bytes);
    else if (!read_part(target.blob, head_bytes, sizeof head_bytes, &failed)) return failed;
    if (!decode_blob_head(head_bytes, &head) || head.length != target.original.length ||
        t != static_cast<int>(head.target))
      return BlobsCheck::Damaged;
    head_in_tail = next_blob_follows(slot, t);
    if (!read_part(stored_crc_place(slot, t), tail, head_in_tail ? sizeof tail : 4, &failed))
      return failed;
    if (read_le32(tail) != target.original.crc) return BlobsCheck::Damaged;
  }
  return BlobsCheck::Whole;
}

// The slots of a file whose header said where they are.
void read_slots(FILE* file, UndoFileRead* read) {
  SlotState slots[2];
  bool valid[2];
  // Past the end, the header names slots the file never had.
  if (read->slots_at > read->file_size) {
    read->state = UndoFileState::Damaged;
    return;
  }
  uint8_t* bytes = new (std::nothrow) uint8_t[SLOT_SIZE];
  if (bytes == nullptr) {
    read->state = UndoFileState::Unreadable;
    read->cause = UnreadableCause::NoMemory;
    return;
  }
  for (int s = 0; s < 2; ++s) {
    uint64_t position = slot_position(read->slots_at, s);
    valid[s] = false;
    if (position + SLOT_SIZE > read->file_size) continue;
    // A slot the system could not read may be the newer, intact one: going
    // by the other would take the state back (rule 2 is about torn slots).
    if (!read_exactly_at(file, position, bytes, SLOT_SIZE)) {
      delete[] bytes;
      read->state = UndoFileState::Unreadable;
      read->cause = cause_of_failed_read(errno);
      return;
    }
    valid[s] = decode_slot(bytes, blobs_start(read->slots_at), &slots[s]);
  }
  delete[] bytes;
  SlotChoice choice = choose_slot(valid[0], slots[0], valid[1], slots[1]);
  if (choice == SlotChoice::Neither) {
    read->state = UndoFileState::Damaged;  // a new file appears with a valid slot
    return;
  }
  read->has_slot = true;
  read->slot_index = choice == SlotChoice::A ? 0 : 1;
  read->slot = slots[read->slot_index];
  errno = 0;
  switch (named_blobs_check(file, *read)) {
    case BlobsCheck::Whole: read->state = UndoFileState::Slots; break;
    case BlobsCheck::Damaged: read->state = UndoFileState::Damaged; break;
    case BlobsCheck::ReadFailed:
      read->state = UndoFileState::Unreadable;
      read->cause = cause_of_failed_read(errno);
      break;
  }
}

bool note_failure(UndoWriter* writer) {
  if (writer->error == 0) writer->error = errno != 0 ? errno : EIO;
  return false;
}

}  // namespace

UndoFileRead read_undo_file(const char* path) {
  UndoFileRead read;
  errno = 0;
  File file(open_input_file(path, "rb", FileKinds::RegularNoLink));
  if (!file) {
    if (errno == ENOENT) read.state = UndoFileState::Absent;
    read.cause = cause_of_failed_open(errno);
    return read;
  }
  // Its parts are read whole, each once, and the heads of its blobs are a
  // few bytes each, far apart: a stream buffer would only read more.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  uint8_t header_bytes[UNDO_HEADER_SIZE];
  errno = 0;
  if (!stream_size(file.get(), &read.file_size)) {
    read.cause = UnreadableCause::ReadFailed;
    return read;
  }
  size_t got = read.file_size < sizeof header_bytes ? static_cast<size_t>(read.file_size)
                                                    : sizeof header_bytes;
  if (!read_exactly_at(file.get(), 0, header_bytes, got)) {
    read.cause = cause_of_failed_read(errno);
    return read;
  }
  UndoHeader header{};
  switch (decode_header(header_bytes, got, &header)) {
    case HeaderDecode::Slots: break;
    case HeaderDecode::Earlier:
      read.state = UndoFileState::Earlier;
      read.version = read_le32(header_bytes + UNDO_VERSION_FIELD);
      return read;
    case HeaderDecode::Newer: read.cause = UnreadableCause::NewerRelease; return read;
    case HeaderDecode::CutShort: read.state = UndoFileState::Empty; return read;
    case HeaderDecode::Damaged: read.state = UndoFileState::Damaged; return read;
    case HeaderDecode::NotUndoFile: read.cause = UnreadableCause::NotUndoFile; return read;
  }
  read.version = UNDO_VERSION_SLOTS;
  read.slots_at = header.slots_at;
  read_slots(file.get(), &read);
  return read;
}

void salvage_blobs(FILE* file, uint64_t file_size, CopyBuffer& buffer,
                   uint64_t blobs[WEATHER_TARGET_COUNT], BlobHead heads[WEATHER_TARGET_COUNT]) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) blobs[t] = 0;
  uint8_t window[4096 + BLOB_HEAD_SIZE];
  constexpr size_t STEP = sizeof window - BLOB_HEAD_SIZE;
  uint64_t checksum_budget = file_size;
  for (uint64_t at = 0; at < file_size; at += STEP) {
    uint64_t left = file_size - at;
    size_t there = left < sizeof window ? static_cast<size_t>(left) : sizeof window;
    if (!read_exactly_at(file, at, window, there)) return;
    size_t starts = there == sizeof window ? STEP : there;
    for (size_t i = 0; i < starts && i + BLOB_HEAD_SIZE <= there; ++i) {
      BlobHead head;
      if (std::memcmp(window + i, BLOB_MARK, sizeof BLOB_MARK) != 0 ||
          !decode_blob_head(window + i, &head) || head.length > checksum_budget ||
          at + i + blob_size(head.length) > file_size)
        continue;
      checksum_budget -= head.length;
      uint32_t crc = crc32_start();
      uint8_t stored[4];
      uint64_t data = at + i + BLOB_HEAD_SIZE;
      if (read_in_pieces(file, data, head.length, buffer, [&crc](const uint8_t* bytes, size_t length) {
            crc = crc32_continue(crc, bytes, length);
            return true;
          }) != ReadResult::Done ||
          !read_exactly_at(file, data + head.length, stored, sizeof stored) || read_le32(stored) != crc)
        continue;
      blobs[head.target] = at + i;  // a later one wins, as a later state would
      heads[head.target] = head;
    }
  }
}

BlobRead read_blob_bytes(FILE* file, uint64_t position, const BlobHead& head, uint8_t* bytes) {
  uint8_t stored[4];
  ReadAt got = read_at(file, position + BLOB_HEAD_SIZE, bytes, head.length);
  if (got == ReadAt::Whole)
    got = read_at(file, position + BLOB_HEAD_SIZE + head.length, stored, sizeof stored);
  // Bytes the file does not have were lost with its end; an error is the system's.
  if (got != ReadAt::Whole) return got == ReadAt::Short ? BlobRead::Damaged : BlobRead::ReadFailed;
  return crc32_continue(crc32_start(), bytes, head.length) == read_le32(stored) ? BlobRead::Read
                                                                                : BlobRead::Damaged;
}

UndoWriter::~UndoWriter() {
  if (fd < 0) return;
  close_file(fd);
  if (fresh) std::remove(NEW_UNDO_FILE_PATH);
}

bool open_undo_writer(UndoWriter* writer, bool fresh) {
  writer->fresh = fresh;
  errno = 0;
  writer->fd = fresh ? create_exclusively(NEW_UNDO_FILE_PATH) : open_for_update_no_link(UNDO_FILE_PATH);
  return writer->fd >= 0 || note_failure(writer);
}

bool write_at(UndoWriter* writer, uint64_t position, const uint8_t* bytes, size_t length) {
  // After a failure the run goes on: a smaller write may still fit, and
  // nothing counts that no forced slot names (rule 3).
  if (writer->fd < 0) return false;
  errno = 0;  // a write that takes nothing says no more
  return write_all_at(writer->fd, position, bytes, length) || note_failure(writer);
}

bool write_slot(UndoWriter* writer, uint64_t position, const SlotState& slot) {
  uint8_t* bytes = new (std::nothrow) uint8_t[SLOT_SIZE];
  if (bytes == nullptr) {
    errno = ENOMEM;
    return note_failure(writer);
  }
  encode_slot(slot, bytes);
  bool written = write_at(writer, position, bytes, SLOT_SIZE);
  delete[] bytes;
  return written;
}

void wipe_slot(UndoWriter* writer, uint64_t position) {
  if (writer->fd < 0) return;
  uint8_t* zeros = new (std::nothrow) uint8_t[SLOT_SIZE]();
  if (zeros == nullptr) return;
  int first_error = writer->error;
  if (write_at(writer, position, zeros, SLOT_SIZE)) force_undo_file(writer);
  writer->error = first_error;  // the cause to tell is the commit's own
  delete[] zeros;
}

bool write_header(UndoWriter* writer, uint64_t slots_at) {
  uint8_t header[UNDO_HEADER_SIZE];
  encode_header(slots_at, header);
  return write_at(writer, 0, header, sizeof header);
}

bool force_undo_file(UndoWriter* writer) {
  if (writer->fd < 0) return false;
  errno = 0;
  return force_to_disk(writer->fd) || note_failure(writer);
}

namespace {

bool write_parts(UndoWriter* writer, uint64_t position, const BytesPart* parts, int count) {
  if (writer->fd < 0) return false;
  errno = 0;
  return write_parts_at(writer->fd, position, parts, count) || note_failure(writer);
}

// A blob on its way into the file. Its head goes out with its first bytes
// and its checksum with its last: a blob whose bytes are one piece is one
// write.
struct BlobWrite {
  UndoWriter* writer;
  uint64_t at;  // where the next write goes: the head's place while it waits
  uint32_t sum = crc32_start();
  uint8_t head[BLOB_HEAD_SIZE];
  bool head_waits = true;
};

BlobWrite start_blob(UndoWriter* writer, uint64_t position, const BlobHead& head) {
  BlobWrite blob;
  blob.writer = writer;
  blob.at = position;
  encode_blob_head(head, blob.head);
  return blob;
}

// Writes `length` bytes at the blob's end, after its head while that waits,
// and before its checksum when they are its `last`.
bool append_to_blob(BlobWrite* blob, const uint8_t* bytes, size_t length, bool last) {
  uint8_t stored[4];
  BytesPart parts[3];
  int count = 0;
  if (blob->head_waits) parts[count++] = {blob->head, sizeof blob->head};
  if (length > 0) parts[count++] = {bytes, length};
  if (last) {
    write_le32(stored, blob->sum);
    parts[count++] = {stored, sizeof stored};
  }
  if (count == 0) return true;
  if (!write_parts(blob->writer, blob->at, parts, count)) return false;
  blob->at += (blob->head_waits ? BLOB_HEAD_SIZE : 0) + length + (last ? sizeof stored : 0);
  blob->head_waits = false;
  return true;
}

// Appends `length` bytes of `from` at `from_position` to the blob,
// unscrambled with `key` (0 for bytes kept unscrambled), and folds them
// into its checksum; `ends_blob` when they are the last it holds.
bool copy_into_blob(BlobWrite* blob, FILE* from, uint64_t from_position, uint64_t length,
                    uint8_t key, CopyBuffer& buffer, bool ends_blob) {
  errno = 0;
  uint64_t left = length;
  ReadResult copied = read_in_pieces(from, from_position, length, buffer,
                                     [&](uint8_t* bytes, size_t piece) {
                                       xor_buffer(bytes, key, static_cast<uint32_t>(piece));
                                       blob->sum = crc32_continue(blob->sum, bytes, piece);
                                       left -= piece;
                                       return append_to_blob(blob, bytes, piece,
                                                             ends_blob && left == 0);
                                     });
  if (copied != ReadResult::Done) return note_failure(blob->writer);
  return length > 0 || !ends_blob || append_to_blob(blob, nullptr, 0, true);
}

}  // namespace

bool write_blob(UndoWriter* writer, uint64_t position, const BlobHead& head, FILE* from,
                uint64_t from_position, uint8_t key, CopyBuffer& buffer, uint32_t* crc) {
  BlobWrite blob = start_blob(writer, position, head);
  if (!copy_into_blob(&blob, from, from_position, head.length, key, buffer, true)) return false;
  *crc = blob.sum;
  return true;
}

bool write_grown_blob(UndoWriter* writer, uint64_t position, const BlobHead& head, FILE* undo,
                      uint64_t old_blob, const Picture& old_original, FILE* archive,
                      const ArchiveEntry& entry, CopyBuffer& buffer, uint32_t* crc) {
  if (old_original.length > head.length) return false;
  BlobWrite blob = start_blob(writer, position, head);
  if (!copy_into_blob(&blob, undo, old_blob + BLOB_HEAD_SIZE, old_original.length, 0, buffer,
                      false))
    return false;
  // The old blob proves itself, or no original is made of it (rule 13).
  if (blob.sum != old_original.crc) {
    errno = EIO;
    return note_failure(writer);
  }
  if (!copy_into_blob(&blob, archive, uint64_t{entry.offset} + old_original.length,
                      head.length - old_original.length, entry.key, buffer, true))
    return false;
  *crc = blob.sum;
  return true;
}

bool finish_fresh(UndoWriter* writer) {
  int fd = writer->fd;
  writer->fd = -1;
  errno = 0;
  bool done = close_file(fd) || note_failure(writer);
  done = done && (replace_file(NEW_UNDO_FILE_PATH, UNDO_FILE_PATH) || note_failure(writer));
  if (!done) {
    std::remove(NEW_UNDO_FILE_PATH);
    return false;
  }
  // The new name must be on the disk before anything relies on it (rule 11).
  errno = 0;
  if (flush_folder_to_disk(".") || folder_force_unsupported(errno)) return true;
  note_failure(writer);
  // Not known to be there, so nothing may rely on it: a run that writes
  // nothing leaves no announcement behind.
  std::remove(UNDO_FILE_PATH);
  flush_folder_to_disk(".");
  return false;
}

SaveFailure save_failure_of(const UndoWriter& writer) {
  switch (writer.error) {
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
      return writer.fresh ? SaveFailure::FolderNotWritable : SaveFailure::FileNotWritable;
    case EBUSY: return SaveFailure::LeftoverHeld;
    default: return SaveFailure::Other;
  }
}
