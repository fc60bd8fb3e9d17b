#include "support/undo_writer.h"

#include <zlib.h>

#include <cstring>

namespace {

void put_le32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t le32(const std::vector<uint8_t>& in, size_t at) {
  return uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 |
         uint32_t{in[at + 3]} << 24;
}

}  // namespace

uint32_t reference_saved_length(uint32_t size) {
  const uint64_t most = 17 + uint64_t{4096} * 4096 * 4;
  return static_cast<uint32_t>(size < most ? size : most);
}

std::vector<uint8_t> encode_undo_file(const std::vector<UndoRecord>& records) {
  std::vector<uint8_t> file{'W', 'N', 'P', '-', 'U', 'N', 'D', 'O'};
  put_le32(file, 1);
  for (const UndoRecord& record : records) {
    size_t start = file.size();
    file.insert(file.end(), {'S', 'A', 'V', 'E'});
    file.push_back(static_cast<uint8_t>(record.name.size()));
    file.insert(file.end(), record.name.begin(), record.name.end());
    put_le32(file, record.offset);
    put_le32(file, record.size);
    put_le32(file, static_cast<uint32_t>(record.saved.size()));
    file.insert(file.end(), record.saved.begin(), record.saved.end());
    put_le32(file, static_cast<uint32_t>(crc32(0, file.data() + start, uInt(file.size() - start))));
  }
  return file;
}

std::vector<UndoRecord> intact_undo_records(const std::vector<uint8_t>& file) {
  std::vector<UndoRecord> records;
  if (file.size() < 12 || std::memcmp(file.data(), "WNP-UNDO", 8) != 0 || le32(file, 8) != 1)
    return records;
  size_t at = 12;
  while (file.size() - at >= 5 && std::memcmp(file.data() + at, "SAVE", 4) == 0) {
    size_t n = file[at + 4];
    if (file.size() - at < 5 + n + 12) break;
    UndoRecord record;
    record.name.assign(file.begin() + at + 5, file.begin() + at + 5 + n);
    record.offset = le32(file, at + 5 + n);
    record.size = le32(file, at + 9 + n);
    uint32_t saved = le32(file, at + 13 + n);
    if (record.size < 17 || saved != reference_saved_length(record.size) ||
        record.name.find('\0') != std::string::npos)
      break;
    size_t data = at + 17 + n;
    if (file.size() - data < uint64_t{saved} + 4) break;
    uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + at, uInt(data + saved - at)));
    if (crc == le32(file, data + saved)) {
      record.saved.assign(file.begin() + data, file.begin() + data + saved);
      records.push_back(record);
    }
    at = data + saved + 4;
  }
  return records;
}
