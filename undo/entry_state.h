#pragma once

#include <cstdint>

#include "undo/journal_scan.h"

// Where a target entry stands, from its bytes now and what the undo file
// says about it.

enum class EntryState {
  Unsaved,           // no original saved: its bytes now are its original
  HoldsOriginal,     // it holds exactly its saved original
  HoldsOurs,         // a picture a run wrote, or one a stopped run part wrote
  ChangedElsewhere,  // something else wrote it since: its bytes now are its original
};

/// `stretch_crc` is the crc32 of the entry's changeable stretch now.
EntryState entry_state(const EntryHistory& history, uint32_t stretch_crc);

/// True when a stretch with this crc32 holds the saved bytes of `original`.
bool holds_saved_bytes(const SavedOriginal& original, uint32_t stretch_crc);
