#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "undo/legacy_scan.h"

enum class SavedBytesRead {
  Read,
  Damaged,     // the bytes do not match the record's crc32
  NoStorage,   // no memory for them
  ReadFailed,  // the undo file gives fewer bytes than the record has
};

/// The saved bytes of `original`, checked against its crc32, in a new
/// buffer of `original.saved_length` bytes in `*bytes` (only when Read).
SavedBytesRead read_saved_bytes(FILE* undo_file, const SavedOriginal& original,
                                std::unique_ptr<uint8_t[]>* bytes);
