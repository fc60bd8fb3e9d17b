#pragma once

#include <cstdint>

#include "undo/legacy_scan.h"

// Where a target entry stands, from its bytes now and what the undo file
// says about it.

enum class EntryState {
  Unsaved,           // no original saved: its bytes now are its original
  HoldsOriginal,     // it holds exactly its saved original
  HoldsOurs,         // a picture a run wrote, or one a stopped run part wrote
  ChangedElsewhere,  // something else wrote it since: its bytes now are its original
};

/// `crc` and `crc32c` are the entry's changeable stretch's checksums now
/// (see entry_stretch.h).
EntryState entry_state(const EntryHistory& history, uint32_t crc, uint32_t crc32c);

/// True when the entry holds what the last run recorded: a picture it wrote
/// (or a restored original). The quick check, from the CRC-32C alone.
bool holds_what_was_held(const EntryHistory& history, uint32_t crc32c);

/// Reads the entry's stretch and tells where it stands; `crc32c`, when
/// given, gets the stretch's CRC-32C.
ReadResult measure_entry_state(FILE* archive, const ArchiveEntry& entry,
                               const EntryHistory& history, CopyBuffer& buffer,
                               EntryState* state, uint32_t* crc32c = nullptr);

/// True when a stretch with this crc32 holds the saved bytes of `original`.
bool holds_saved_bytes(const SavedOriginal& original, uint32_t stretch_crc);
