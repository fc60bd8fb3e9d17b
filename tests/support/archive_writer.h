#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Builds archives the way the host application lays them out, independently
// of the product code: the list scrambling uses std::mt19937.

struct ListRecord {
  uint32_t offset;
  uint32_t size;
  std::string name;  // may hold NUL bytes; at most 255 bytes
};

struct StoredEntry {
  std::string name;
  std::vector<uint8_t> data;  // unscrambled
};

struct BuiltArchive {
  std::vector<uint8_t> bytes;
  std::vector<ListRecord> records;  // where each entry landed
};

uint8_t reference_entry_key(uint32_t offset);

/// The file list before scrambling.
std::vector<uint8_t> encode_file_list(const std::vector<ListRecord>& records);
/// Both scrambling passes, for a list of list.size() bytes.
void scramble_file_list(std::vector<uint8_t>& list);
/// Both passes over the first list_start.size() bytes of a list of
/// `list_length` bytes.
void scramble_list_start(std::vector<uint8_t>& list_start, uint32_t list_length);
/// Header and the scrambled start of a list announced as `list_length` bytes;
/// the rest of the list is left for the caller (a hole in a sparse file).
std::vector<uint8_t> long_list_head(uint16_t count_field, uint32_t list_length,
                                    std::vector<uint8_t> list_start);
/// Header fields as given (for damaged archives) followed by the scrambled list.
std::vector<uint8_t> archive_head(uint16_t count_field, uint32_t length_field,
                                  std::vector<uint8_t> unscrambled_list);

/// Header, list and then every entry's scrambled data, one after another.
BuiltArchive build_archive(const std::vector<StoredEntry>& entries);

/// Writes `plain` `at` bytes into the entry's data, scrambled as stored.
void store_in_entry(std::vector<uint8_t>& archive, const ListRecord& record, size_t at,
                    const std::vector<uint8_t>& plain);
/// The entry's whole data, unscrambled.
std::vector<uint8_t> entry_data(const std::vector<uint8_t>& archive, const ListRecord& record);

/// A cv2-shaped entry: 17 header bytes and a pixel area, all distinct-looking
/// filler so that any stray write shows.
std::vector<uint8_t> cv2_entry_data(uint32_t pixel_area_bytes, uint8_t seed);

/// How the application rebuilds its archive on an update; every entry keeps its bytes.
enum class Relayout {
  FileAddedFirst,  // one more file at the start of its list: every entry moves
  FileAddedLast,   // one more name in the list: the data moves by a few bytes
  WeatherGrown,    // each weather entry grown by 8 bytes at its end
};

/// `archive`, whose entries are `records` (all of them, in list order),
/// rebuilt as `how` says, each entry's unscrambled bytes carried over;
/// `records` become the new ones.
std::vector<uint8_t> rebuild_archive(const std::vector<uint8_t>& archive,
                                     std::vector<ListRecord>* records, Relayout how);
