#include "undo/entry_state.h"

bool holds_saved_bytes(const SavedOriginal& original, uint32_t stretch_crc) {
  return crc32_join(original.head_crc, stretch_crc, original.saved_length) == original.stored_crc;
}

EntryState entry_state(const EntryHistory& history, uint32_t stretch_crc) {
  if (!history.saved) return EntryState::Unsaved;
  if (holds_saved_bytes(history.original, stretch_crc)) return EntryState::HoldsOriginal;
  // A run about to write it may have been stopped half way: whatever it
  // holds is ours.
  if (history.planned) return EntryState::HoldsOurs;
  if (history.held && history.held_crc == stretch_crc) return EntryState::HoldsOurs;
  return EntryState::ChangedElsewhere;
}
