#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "archive/entry_scrambling.h"
#include "archive/list_generator.h"

// Archive layout: a 2-byte record count and a 4-byte list length (both
// little-endian), the scrambled file list, then entry data wherever the
// records point.
constexpr uint32_t ARCHIVE_HEADER_SIZE = 6;
// A record is offset (4), size (4), name length (1), then the name.
constexpr uint32_t LIST_RECORD_FIXED_SIZE = 9;
constexpr unsigned ENTRY_NAME_CAPACITY = 256;
// Only records whose name contains this are kept in memory.
constexpr const char* KEPT_FOLDER_MARK = "infoeffect";

struct ArchiveEntry {
  char name[ENTRY_NAME_CAPACITY];  // NUL-terminated
  uint8_t key;
  uint32_t size;
  uint32_t offset;
};

struct ArchiveIndex {
  std::unique_ptr<char[]> path;
  int16_t count;  // entries[0 .. count-1] are the kept records, in list order
  std::unique_ptr<ArchiveEntry[]> entries;  // room for every record of the list
  uint64_t data_start;  // first byte after the header and the file list
};

// The index of the run, set once by the patch run and read by insert_image.
extern std::unique_ptr<ArchiveIndex> current_index;

// Gives none when the archive cannot be opened, is shorter than its header
// and list announce, has a record that runs past the list, a negative record
// count, or when storage runs out. Prints nothing.
std::unique_ptr<ArchiveIndex> load_archive_index(const char* path);

// Position of the first entry whose name equals `name` exactly, or -1.
int find_entry(const ArchiveIndex* index, const char* name);

#include "archive/entry_access.h"
