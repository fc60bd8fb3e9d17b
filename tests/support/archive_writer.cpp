/*
 * Lays out archives in memory: a 6-byte header (16-bit count, 32-bit list length, low byte first),
 * the scrambled file list, then each entry's data XORed with a one-byte key taken from its offset.
 * build_archive settles the offsets first, because the list has to state them and its length
 * depends only on the names. rebuild_archive goes the other way first, reading the entries out
 * under their old keys and building again, since an entry that moves may need another key.
 */
#include "support/archive_writer.h"

#include <random>

uint8_t reference_entry_key(uint32_t offset) {
  // Offset 100 gives 50 (0x32), and 0x32 | 0x23 is the key 0x33. The shift drops the lowest bit,
  // so offset 101 has the same key.
  return static_cast<uint8_t>(((offset >> 1) | 0x23u) & 0xFFu);
}

static void put_le32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> encode_file_list(const std::vector<ListRecord>& records) {
  std::vector<uint8_t> list;
  for (const ListRecord& record : records) {
    put_le32(list, record.offset);
    put_le32(list, record.size);
    // The length has a single byte, so a name must stay within 255 bytes for the next record to be
    // found.
    list.push_back(static_cast<uint8_t>(record.name.size()));
    list.insert(list.end(), record.name.begin(), record.name.end());
  }
  return list;
}

void scramble_file_list(std::vector<uint8_t>& list) {
  scramble_list_start(list, static_cast<uint32_t>(list.size()));
}

void scramble_list_start(std::vector<uint8_t>& list_start, uint32_t list_length) {
  std::vector<uint8_t>& list = list_start;
  // Seeded from the length of the whole list, not from the bytes at hand, so the start of a long
  // list comes out as it would in the full one.
  std::mt19937 generator(list_length + 6u);
  uint8_t a = 0xC5, b = 0x83;
  // Both passes are XORs that depend only on position and list length, so a second run with the
  // same length restores the list. `a` goes 0xC5, 0x48, 0x1E as its step `b` grows from 0x83 to
  // 0xD6.
  for (uint8_t& byte : list) {
    byte ^= static_cast<uint8_t>(generator());
    byte ^= a;
    a = static_cast<uint8_t>(a + b);
    b = static_cast<uint8_t>(b + 0x53);
  }
}

std::vector<uint8_t> archive_head(uint16_t count_field, uint32_t length_field,
                                  std::vector<uint8_t> unscrambled_list) {
  // Scrambled by its real size even when `length_field` claims another.
  scramble_file_list(unscrambled_list);
  std::vector<uint8_t> bytes{static_cast<uint8_t>(count_field),
                             static_cast<uint8_t>(count_field >> 8)};
  put_le32(bytes, length_field);
  bytes.insert(bytes.end(), unscrambled_list.begin(), unscrambled_list.end());
  return bytes;
}

std::vector<uint8_t> long_list_head(uint16_t count_field, uint32_t list_length,
                                    std::vector<uint8_t> list_start) {
  scramble_list_start(list_start, list_length);
  std::vector<uint8_t> bytes{static_cast<uint8_t>(count_field),
                             static_cast<uint8_t>(count_field >> 8)};
  put_le32(bytes, list_length);
  bytes.insert(bytes.end(), list_start.begin(), list_start.end());
  return bytes;
}

BuiltArchive build_archive(const std::vector<StoredEntry>& entries) {
  BuiltArchive built;
  size_t list_length = 0;
  // A record takes 4 + 4 + 1 bytes besides its name: names of 5 and 10 bytes make a list of 33,
  // and the first data lands at 6 + 33 = 39.
  for (const StoredEntry& entry : entries) list_length += 9 + entry.name.size();
  uint32_t offset = static_cast<uint32_t>(6 + list_length);
  for (const StoredEntry& entry : entries) {
    built.records.push_back({offset, static_cast<uint32_t>(entry.data.size()), entry.name});
    offset += static_cast<uint32_t>(entry.data.size());
  }
  std::vector<uint8_t> list = encode_file_list(built.records);
  built.bytes = archive_head(static_cast<uint16_t>(entries.size()),
                             static_cast<uint32_t>(list.size()), list);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint8_t key = reference_entry_key(built.records[i].offset);
    for (uint8_t byte : entries[i].data) built.bytes.push_back(byte ^ key);
  }
  return built;
}

void store_in_entry(std::vector<uint8_t>& archive, const ListRecord& record, size_t at,
                    const std::vector<uint8_t>& plain) {
  uint8_t key = reference_entry_key(record.offset);
  // Nothing is resized: the range must already lie inside the archive.
  for (size_t i = 0; i < plain.size(); ++i) archive[record.offset + at + i] = plain[i] ^ key;
}

std::vector<uint8_t> entry_data(const std::vector<uint8_t>& archive, const ListRecord& record) {
  std::vector<uint8_t> data(archive.begin() + record.offset,
                            archive.begin() + record.offset + record.size);
  for (uint8_t& byte : data) byte ^= reference_entry_key(record.offset);
  return data;
}

std::vector<uint8_t> cv2_entry_data(uint32_t pixel_area_bytes, uint8_t seed) {
  std::vector<uint8_t> data(17 + size_t{pixel_area_bytes});
  // i * 31 repeats every 256 bytes; i >> 8 makes each such block differ from the last. With seed
  // 7, byte 0 is 7 and byte 256 is 8.
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
  return data;
}

std::vector<uint8_t> rebuild_archive(const std::vector<uint8_t>& archive,
                                     std::vector<ListRecord>* records, Relayout how) {
  std::vector<StoredEntry> entries;
  if (how == Relayout::FileAddedFirst)
    entries.push_back({"data/system/added" + std::to_string(records->size()) + ".cv2",
                       cv2_entry_data(333, 7)});
  for (const ListRecord& record : *records) {
    StoredEntry entry{record.name, entry_data(archive, record)};
    if (how == Relayout::WeatherGrown && record.name.find("infoeffect") != std::string::npos)
      entry.data.insert(entry.data.end(), 8, uint8_t(0xE8));
    entries.push_back(entry);
  }
  // An entry without data: with 3 records the name "z3" adds 9 + 2 bytes to the list, so the data
  // moves by 11.
  if (how == Relayout::FileAddedLast) entries.push_back({"z" + std::to_string(records->size()), {}});
  BuiltArchive built = build_archive(entries);
  *records = built.records;
  return built.bytes;
}
