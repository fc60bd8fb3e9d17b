#pragma once

#include <cstddef>
#include <cstdint>

// Both scrambling passes of the file list are streams keyed by position alone:
// a generator pass seeded with the list length + 6, then an additive chain.
// So the list can be unscrambled a stretch at a time, in order.

struct FileListUnscrambler {
  uint32_t chain_position;  // bytes unscrambled so far, modulo the chain's period
};

/// Seeds the process-wide list generator for a list of `list_length` bytes and
/// gives the state for the list's first byte.
FileListUnscrambler start_file_list_unscrambling(uint32_t list_length);

/// Unscrambles the next `length` bytes of the list in place.
void unscramble_next(FileListUnscrambler* state, uint8_t* bytes, size_t length);

/// Unscrambles a whole list of `length` bytes in place.
void unscramble_file_list(uint8_t* list, uint32_t length);
