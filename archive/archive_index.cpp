/*
 * Searches a loaded index by name and checks an entry's bounds, reading no file.
 */
#include "archive/archive_index.h"

#include <cstring>

int find_entry(const ArchiveIndex* index, const char* name) {
  if (index == nullptr || name == nullptr) return -1;
  for (int i = 0; i < index->count; ++i)
    if (std::strcmp(index->entries[i].name, name) == 0) return i;
  return -1;
}

bool entry_lies_in_data(const ArchiveIndex& index, const ArchiveEntry& entry,
                        uint64_t archive_size) {
  // Widened before adding: in 32 bits, offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 and
  // pass.
  return entry.offset >= index.data_start && uint64_t{entry.offset} + entry.size <= archive_size;
}
