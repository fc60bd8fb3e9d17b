/*
 * Reads entry data back through a loaded index. Both ways in, by position and by name, go through
 * open_at_entry, which checks the position and the entry's bounds before handing out a stream.
 * read_entry then copies and unscrambles the data, while open_entry passes the stream on as it is.
 */
#include "archive/entry_access.h"

#include <new>

#include "archive/archive_index.h"
#include "archive/file_opening.h"
#include "archive/stream_position.h"

namespace {

// Opens the archive at the entry's first byte, once it is known that the
// entry's data lies wholly inside the file.
FILE* open_at_entry(const ArchiveIndex* index, int position) {
  // Refusing negative positions lets callers pass find_entry's -1 straight in.
  if (index == nullptr || position < 0 || position >= index->count) return nullptr;
  const ArchiveEntry& entry = index->entries[position];
  FILE* archive = open_input_file(index->path.get(), "rb", FileKinds::RegularOnly);
  if (archive == nullptr) return nullptr;
  uint64_t archive_size = 0;
  // The size is taken from the stream just opened, as the file may have changed since the index
  // was loaded.
  if (!stream_size(archive, &archive_size) ||
      uint64_t{entry.offset} + entry.size > archive_size || !seek_to(archive, entry.offset)) {
    std::fclose(archive);
    return nullptr;
  }
  return archive;
}

}  // namespace

std::unique_ptr<uint8_t[]> read_entry(const ArchiveIndex* index, int position,
                                      uint32_t* out_size) {
  FILE* archive = open_at_entry(index, position);
  if (archive == nullptr) return nullptr;
  const ArchiveEntry& entry = index->entries[position];
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[entry.size]);
  // An entry of size 0 still counts as complete: a zero-length array is not null and fread gives
  // 0.
  bool complete = data && std::fread(data.get(), 1, entry.size, archive) == entry.size;
  std::fclose(archive);
  if (!complete) return nullptr;
  xor_buffer(data.get(), entry.key, entry.size);
  *out_size = entry.size;
  return data;
}

std::unique_ptr<uint8_t[]> find_and_read_entry(const ArchiveIndex* index, const char* name,
                                               uint32_t* out_size) {
  return read_entry(index, find_entry(index, name), out_size);
}

FILE* open_entry(const ArchiveIndex* index, const char* name, uint32_t* out_size) {
  int position = find_entry(index, name);
  FILE* archive = open_at_entry(index, position);
  // The position is a valid subscript here, because a stream comes back only after open_at_entry
  // checked it.
  if (archive != nullptr) *out_size = index->entries[position].size;
  return archive;
}
