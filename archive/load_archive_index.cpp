#include <cstring>
#include <new>

#include "archive/archive_index.h"
#include "archive/file_list_scrambling.h"
#include "archive/stream_position.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::unique_ptr<char[]> copy_text(const char* text) {
  size_t length = std::strlen(text);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (copy) std::memcpy(copy.get(), text, length + 1);
  return copy;
}

// Reads the whole list or nothing: the length is checked against what the
// file holds before any storage is taken for it.
std::unique_ptr<uint8_t[]> read_file_list(FILE* archive, uint32_t length) {
  uint64_t archive_size = 0;
  if (!stream_size(archive, &archive_size)) return nullptr;
  if (archive_size < ARCHIVE_HEADER_SIZE ||
      length > archive_size - ARCHIVE_HEADER_SIZE)
    return nullptr;
  if (!seek_to(archive, ARCHIVE_HEADER_SIZE)) return nullptr;
  std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[length == 0 ? 1 : length]);
  if (!list) return nullptr;
  if (std::fread(list.get(), 1, length, archive) != length) return nullptr;
  return list;
}

// Fills entries from the unscrambled list; false when a record runs past it.
bool walk_file_list(const uint8_t* list, uint32_t length, int16_t record_count,
                    ArchiveIndex* index) {
  uint64_t cursor = 0;
  int16_t kept = 0;
  for (int16_t r = 0; r < record_count; ++r) {
    if (length - cursor < LIST_RECORD_FIXED_SIZE) return false;
    const uint8_t* record = list + cursor;
    uint8_t name_length = record[8];
    if (length - cursor - LIST_RECORD_FIXED_SIZE < name_length) return false;

    ArchiveEntry& entry = index->entries[kept];
    entry.offset = read_le32(record);
    entry.size = read_le32(record + 4);
    entry.key = entry_key(entry.offset);
    std::memcpy(entry.name, record + LIST_RECORD_FIXED_SIZE, name_length);
    entry.name[name_length] = '\0';
    if (std::strstr(entry.name, KEPT_FOLDER_MARK) != nullptr) ++kept;

    cursor += LIST_RECORD_FIXED_SIZE + name_length;
  }
  index->count = kept;
  return true;
}

}  // namespace

std::unique_ptr<ArchiveIndex> load_archive_index(const char* path) {
  File archive(std::fopen(path, "rb"));
  if (!archive) return nullptr;

  uint8_t header[ARCHIVE_HEADER_SIZE];
  if (std::fread(header, 1, sizeof header, archive.get()) != sizeof header) return nullptr;
  int16_t record_count =
      static_cast<int16_t>(static_cast<uint16_t>(header[0] | header[1] << 8));
  uint32_t list_length = read_le32(header + 2);
  if (record_count < 0) return nullptr;

  std::unique_ptr<ArchiveIndex> index(new (std::nothrow) ArchiveIndex());
  if (!index) return nullptr;
  index->path = copy_text(path);
  if (!index->path) return nullptr;
  index->data_start = uint64_t{ARCHIVE_HEADER_SIZE} + list_length;

  std::unique_ptr<uint8_t[]> list = read_file_list(archive.get(), list_length);
  if (!list) return nullptr;
  archive.reset();

  unscramble_file_list(list.get(), list_length);

  index->entries.reset(new (std::nothrow) ArchiveEntry[record_count == 0 ? 1 : record_count]);
  if (!index->entries) return nullptr;
  if (!walk_file_list(list.get(), list_length, record_count, index.get())) return nullptr;
  return index;
}
