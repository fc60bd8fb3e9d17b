/*
 * Keeps original archive bytes in checksummed records and reads them back. For writing,
 * write_undo_header starts the file and append_saved_entry adds one record per call. For reading,
 * open_undo_file checks the header and sets an UndoReader to the first record, read_saved_entry
 * steps through the records, and read_saved_bytes fetches the data of one SavedEntry. Both sides
 * run a single crc32 over a record's head and data and take the saved length from
 * saved_length_for, so a change to either affects files already written.
 */
#include "patch/undo_file.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "archive/file_opening.h"
#include "archive/little_endian.h"
#include "archive/stream_position.h"
#include "patch/insert_image.h"

namespace {

constexpr char FILE_MAGIC[8] = {'W', 'N', 'P', '-', 'U', 'N', 'D', 'O'};
constexpr size_t FILE_HEADER_SIZE = sizeof FILE_MAGIC + 4;
constexpr char RECORD_MARK[4] = {'S', 'A', 'V', 'E'};
// Mark and name length; then the name and the three 32-bit fields.
constexpr size_t RECORD_LEAD_SIZE = sizeof RECORD_MARK + 1;
constexpr size_t RECORD_FIELDS_SIZE = 12;
constexpr size_t CRC_SIZE = 4;
constexpr size_t COPY_CHUNK = 64 * 1024;

uint32_t crc_of(uint32_t crc, const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(crc32(crc, bytes, static_cast<uInt>(length)));
}

bool read_exactly(FILE* file, uint8_t* bytes, size_t length) {
  return std::fread(bytes, 1, length, file) == length;
}

}  // namespace

// An entry of 1017 bytes has 1000 after its 17-byte header and is saved whole; one of 100000000
// bytes is limited to 17 + 67108864 = 67108881. A size under 17 would wrap the unsigned
// subtraction and come out as that maximum too, hence the lower limit on `size`.
uint32_t saved_length_for(uint32_t size) {
  uint64_t pixels = size - uint64_t{PIXEL_BLOCK_OFFSET};
  if (pixels > MAX_PIXEL_BLOCK_SIZE) pixels = MAX_PIXEL_BLOCK_SIZE;
  return static_cast<uint32_t>(PIXEL_BLOCK_OFFSET + pixels);
}

UndoOpen open_undo_file(const char* path, UndoReader* reader) {
  *reader = UndoReader{nullptr, 0, 0};
  // An ENOENT left over from an earlier call could make some other failure look like an absent
  // file.
  errno = 0;
  FILE* file = open_input_file(path, "rb", FileKinds::RegularOnly);
  if (file == nullptr) return errno == ENOENT ? UndoOpen::Absent : UndoOpen::Unreadable;
  uint64_t size = 0;
  uint8_t header[FILE_HEADER_SIZE];
  UndoOpen result = UndoOpen::Unreadable;
  if (stream_size(file, &size) && seek_to(file, 0)) {
    size_t got = std::fread(header, 1, sizeof header, file);
    // Only the bytes that were read are compared: an empty file, or one holding just "WNP-U",
    // counts as CutShort, while a wrong byte or another version in a full header gives Unreadable.
    bool magic_so_far = std::memcmp(header, FILE_MAGIC, got < 8 ? got : 8) == 0;
    if (got == sizeof header && magic_so_far && read_le32(header + 8) == UNDO_FILE_VERSION)
      result = UndoOpen::Opened;
    else if (got < sizeof header && got == size && magic_so_far)
      result = UndoOpen::CutShort;
  }
  if (result != UndoOpen::Opened) {
    std::fclose(file);
    return result;
  }
  *reader = UndoReader{file, size, FILE_HEADER_SIZE};
  return result;
}

UndoRead read_saved_entry(UndoReader* reader, SavedEntry* entry) {
  uint64_t left = reader->file_size - reader->position;
  if (left == 0) return UndoRead::End;
  // The seek makes each call independent of where read_saved_bytes, used on the same stream in
  // between, left the file.
  if (!seek_to(reader->file, reader->position)) return UndoRead::Damaged;

  // The record's fixed part, read as far as the file goes.
  uint8_t head[RECORD_LEAD_SIZE + 255 + RECORD_FIELDS_SIZE];
  size_t lead = left < RECORD_LEAD_SIZE ? static_cast<size_t>(left) : RECORD_LEAD_SIZE;
  if (!read_exactly(reader->file, head, lead)) return UndoRead::Damaged;
  // With three bytes left, "SAV" goes on to be CutShort, but "SAX" is Damaged.
  if (std::memcmp(head, RECORD_MARK, lead < 4 ? lead : 4) != 0) return UndoRead::Damaged;
  if (lead < RECORD_LEAD_SIZE) return UndoRead::CutShort;
  uint8_t name_length = head[4];
  size_t head_size = RECORD_LEAD_SIZE + name_length + RECORD_FIELDS_SIZE;
  if (left < head_size) return UndoRead::CutShort;
  if (!read_exactly(reader->file, head + RECORD_LEAD_SIZE, head_size - RECORD_LEAD_SIZE))
    return UndoRead::Damaged;

  const uint8_t* fields = head + RECORD_LEAD_SIZE + name_length;
  std::memcpy(entry->name, head + RECORD_LEAD_SIZE, name_length);
  entry->name[name_length] = '\0';
  entry->offset = read_le32(fields);
  entry->size = read_le32(fields + 4);
  entry->saved_length = read_le32(fields + 8);
  // Lengths no writer of this file makes: the records after it cannot be found.
  if (entry->size < PIXEL_BLOCK_OFFSET || entry->saved_length != saved_length_for(entry->size) ||
      std::memchr(entry->name, '\0', name_length) != nullptr)
    return UndoRead::Damaged;
  // A name of 10 characters and 1017 saved bytes make a head of 5 + 10 + 12 = 27 and a record of
  // 27 + 1017 + 4 = 1048 bytes. The sum is 64-bit, so it cannot overflow.
  uint64_t record_size = uint64_t{head_size} + entry->saved_length + CRC_SIZE;
  if (left < record_size) return UndoRead::CutShort;

  entry->data_position = reader->position + head_size;
  // Kept so that read_saved_bytes can continue from this value and verify the data without reading
  // the head again.
  entry->header_crc = crc_of(crc32(0, nullptr, 0), head, head_size);
  uint32_t crc = entry->header_crc;
  uint8_t chunk[COPY_CHUNK];
  for (uint32_t done = 0; done < entry->saved_length;) {
    size_t take = entry->saved_length - done < COPY_CHUNK ? entry->saved_length - done : COPY_CHUNK;
    if (!read_exactly(reader->file, chunk, take)) return UndoRead::Damaged;
    crc = crc_of(crc, chunk, take);
    done += static_cast<uint32_t>(take);
  }
  uint8_t stored[CRC_SIZE];
  if (!read_exactly(reader->file, stored, sizeof stored)) return UndoRead::Damaged;
  entry->stored_crc = read_le32(stored);
  entry->intact = entry->stored_crc == crc;
  // Moves on even when the checksum fails, since the lengths were plausible and the next record
  // can still be found. After CutShort or Damaged the position stays at the start of the bad
  // record.
  reader->position += record_size;
  return UndoRead::Entry;
}

// The caller owns the buffer and releases it with delete[].
uint8_t* read_saved_bytes(FILE* undo_file, const SavedEntry& entry) {
  uint8_t* bytes = new (std::nothrow) uint8_t[entry.saved_length];
  if (bytes == nullptr) return nullptr;
  if (!seek_to(undo_file, entry.data_position) ||
      !read_exactly(undo_file, bytes, entry.saved_length) ||
      crc_of(entry.header_crc, bytes, entry.saved_length) != entry.stored_crc) {
    delete[] bytes;
    return nullptr;
  }
  return bytes;
}

bool write_undo_header(FILE* undo_file) {
  uint8_t header[FILE_HEADER_SIZE];
  std::memcpy(header, FILE_MAGIC, sizeof FILE_MAGIC);
  write_le32(header + sizeof FILE_MAGIC, UNDO_FILE_VERSION);
  return std::fwrite(header, 1, sizeof header, undo_file) == sizeof header;
}

// Writes at the undo file's current position, so the caller must have put it at the end. The name
// may have at most 255 characters, which is what the length byte and `head` can hold. True means
// that the stream took the bytes; nothing is flushed here.
bool append_saved_entry(FILE* undo_file, FILE* archive, const ArchiveEntry& entry) {
  size_t name_length = std::strlen(entry.name);
  uint32_t saved_length = saved_length_for(entry.size);
  uint8_t head[RECORD_LEAD_SIZE + 255 + RECORD_FIELDS_SIZE];
  std::memcpy(head, RECORD_MARK, sizeof RECORD_MARK);
  head[4] = static_cast<uint8_t>(name_length);
  std::memcpy(head + RECORD_LEAD_SIZE, entry.name, name_length);
  uint8_t* fields = head + RECORD_LEAD_SIZE + name_length;
  write_le32(fields, entry.offset);
  write_le32(fields + 4, entry.size);
  write_le32(fields + 8, saved_length);
  size_t head_size = RECORD_LEAD_SIZE + name_length + RECORD_FIELDS_SIZE;
  if (std::fwrite(head, 1, head_size, undo_file) != head_size) return false;
  uint32_t crc = crc_of(crc32(0, nullptr, 0), head, head_size);

  if (!seek_to(archive, entry.offset)) return false;
  uint8_t chunk[COPY_CHUNK];
  for (uint32_t done = 0; done < saved_length;) {
    size_t take = saved_length - done < COPY_CHUNK ? saved_length - done : COPY_CHUNK;
    if (!read_exactly(archive, chunk, take) || std::fwrite(chunk, 1, take, undo_file) != take)
      return false;
    crc = crc_of(crc, chunk, take);
    done += static_cast<uint32_t>(take);
  }
  uint8_t stored[CRC_SIZE];
  write_le32(stored, crc);
  return std::fwrite(stored, 1, sizeof stored, undo_file) == sizeof stored;
}
