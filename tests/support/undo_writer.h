#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Undo files written and read independently of the product code, for seeds
// and oracles.

struct UndoRecord {
  std::string name;  // at most 255 bytes
  uint32_t offset = 0;
  uint32_t size = 0;
  std::vector<uint8_t> saved;  // the entry's first bytes as stored
};

// The saved length the patcher uses for an entry of `size` (>= 17) bytes.
uint32_t reference_saved_length(uint32_t size);

std::vector<uint8_t> encode_undo_file(const std::vector<UndoRecord>& records);

// The records whose checksums hold and whose lengths are what the patcher
// writes, in file order, up to the first byte that is not a whole record.
std::vector<UndoRecord> intact_undo_records(const std::vector<uint8_t>& file);
