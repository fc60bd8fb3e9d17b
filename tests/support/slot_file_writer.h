#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

// Undo files of the slot layout (docs/undo-file.md, "Layout") written and
// searched without the product's undo code, for fixtures and oracles.

// Where encode_slot_file puts slot A; B follows 4096 bytes on, the blobs
// 8192 bytes on.
constexpr uint64_t SLOT_FILE_SLOTS_AT = 24;

// A target record of both slots.
struct SlotFileTarget {
  uint32_t offset = 0, size = 0;
  uint8_t status = 0;  // 0 none, 1 writing, 2 holds; written as given
  uint64_t blob = 0;   // position of the original's blob; see blob_index
  uint32_t original_length = 0, original_crc = 0, holds_length = 0, holds_crc = 0;
  std::vector<std::pair<uint32_t, uint32_t>> earlier;  // (length, CRC-32), newest first, at most 8
  // >= 0: blob, original_length and original_crc are those of blobs[blob_index].
  int blob_index = -1;
};

// An original as a blob holds it.
struct SlotFileBlob {
  uint32_t target = 0;
  uint32_t offset = 0, size = 0;  // of the entry it was taken from
  std::vector<uint8_t> bytes;     // unscrambled
};

/// A whole file: the header (slots at SLOT_FILE_SLOTS_AT), slot A, slot B,
/// then `blobs` in order, which both slots count (blobs_end is the file's end).
/// `targets` are the first target records, at most 32, the rest none. Slot B
/// has the same state; `b_valid` false stores its CRC-32 wrong, as a torn
/// commit leaves it.
std::vector<uint8_t> encode_slot_file(const std::vector<SlotFileBlob>& blobs,
                                      std::vector<SlotFileTarget> targets,
                                      uint32_t sequence_a = 1, uint32_t sequence_b = 0,
                                      bool b_valid = false);

/// Where encode_slot_file puts blobs[index].
uint64_t slot_file_blob_position(const std::vector<SlotFileBlob>& blobs, size_t index);

/// The 24 header bytes of `version` with slots at `slots_at`, CRC-32 right.
std::vector<uint8_t> header_bytes(uint32_t version, uint64_t slots_at);

// A blob found in a file.
struct CheckedBlob {
  uint64_t position;
  uint32_t target, offset, size;
  std::vector<uint8_t> bytes;
};

/// Every blob in `file` whose head CRC-32 and data CRC-32 hold, wherever it
/// lies, in file order (overlapping ones included): what any reader could
/// still prove of the originals, whatever the slots say.
std::vector<CheckedBlob> checked_blobs_anywhere(const std::vector<uint8_t>& file);

/// Whether `file` is of the slot layout (version 3, header CRC-32 right,
/// slots past the header) with at least one slot whose mark, target count,
/// statuses and CRC-32 hold and whose blobs lie from the first blob place up
/// to its blobs_end: the file has a state a run may write by.
bool slot_file_has_valid_slot(const std::vector<uint8_t>& file);
