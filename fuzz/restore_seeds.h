#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/archive_writer.h"

// The archive fuzz_restore restores into, and undo files of the slot layout
// for it, shared by the seed generator and the tests that check what a
// restore makes of each seed.

// weatherName000 (target 0), an entry of no target, weatherNameB001 (target 18).
BuiltArchive fuzz_restore_archive();
// The archive records of the target entries, and their target numbers.
constexpr size_t FUZZ_RESTORE_ENTRIES[] = {0, 2};
constexpr uint32_t FUZZ_RESTORE_TARGETS[] = {0, 18};

struct RestoreSeed {
  std::string name;
  std::vector<uint8_t> bytes;
  // What a restore writes: (archive record, unscrambled bytes over its start).
  std::vector<std::pair<size_t, std::vector<uint8_t>>> writes;
};

/// Valid, torn, wrapped, cut, damaged and newer files for `archive`.
std::vector<RestoreSeed> slot_file_seeds(const BuiltArchive& archive);
