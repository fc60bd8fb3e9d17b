#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "archive/entry_scrambling.h"

// Archive layout: a header, the scrambled file list, then entry data wherever
// the records point. All integers are little-endian.
constexpr uint32_t HEADER_RECORD_COUNT_FIELD = 0;  // 2 bytes, read as signed
constexpr uint32_t HEADER_LIST_LENGTH_FIELD = 2;   // 4 bytes
constexpr uint32_t ARCHIVE_HEADER_SIZE = 6;
// A record of the unscrambled list: offset, size, name length, then the name.
constexpr uint32_t RECORD_OFFSET_FIELD = 0;       // 4 bytes
constexpr uint32_t RECORD_SIZE_FIELD = 4;         // 4 bytes
constexpr uint32_t RECORD_NAME_LENGTH_FIELD = 8;  // 1 byte
constexpr uint32_t LIST_RECORD_FIXED_SIZE = 9;
constexpr uint32_t LIST_RECORD_MAX_SIZE = LIST_RECORD_FIXED_SIZE + 255;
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

/// Which check made a load give none; only the tests look at it.
enum class IndexLoadFailure {
  None,
  CannotOpen,      // missing, unreadable, or not a regular file
  ShortHeader,     // fewer than 6 bytes
  NegativeCount,   // a record count above 32767
  ListPastFile,    // the announced list is longer than the file holds
  TooManyRecords,  // N records of 9 bytes at least cannot fit the list
  RecordPastList,  // a record or its name runs past the list's end
  NoStorage,
};

/// The archive's kept records, or none when the archive cannot be opened, is
/// not a regular file, is shorter than its header and list announce, has a
/// record that runs past the list, a negative record count, or when storage
/// runs out. Prints nothing. Reads the list only up to its last record.
std::unique_ptr<ArchiveIndex> load_archive_index(const char* path);
/// The same, telling in `*failure` why it gave none.
std::unique_ptr<ArchiveIndex> load_archive_index(const char* path, IndexLoadFailure* failure);
/// The same from `stream`, the archive at `path` open already (a run reads
/// its index from the stream it locked), read from its start.
std::unique_ptr<ArchiveIndex> load_archive_index_from(FILE* stream, const char* path,
                                                      IndexLoadFailure* failure);

/// Position of the first entry whose name equals `name` exactly, or -1 (also
/// for an absent index).
int find_entry(const ArchiveIndex* index, const char* name);

/// True when the entry's data starts after the header and file list and ends
/// within the archive's `archive_size` bytes: only then may it be written,
/// since it would otherwise destroy the list or grow the file.
bool entry_lies_in_data(const ArchiveIndex& index, const ArchiveEntry& entry,
                        uint64_t archive_size);
