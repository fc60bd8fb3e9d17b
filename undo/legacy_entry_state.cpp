/*
 * Judges a target entry by checksumming its changeable stretch in one pass and comparing the
 * results with the journal's history: the CRC-32 against the saved original, the CRC-32C against
 * the last HELD record.
 */
#include "undo/legacy_entry_state.h"

bool holds_saved_bytes(const SavedOriginal& original, uint32_t stretch_crc) {
  // The stored crc32 runs over the record's head and then the saved bytes, so the two parts are
  // joined without reading the saved copy.
  return crc32_join(original.head_crc, stretch_crc, original.saved_length) == original.stored_crc;
}

bool holds_what_was_held(const EntryHistory& history, uint32_t crc32c) {
  return history.saved && history.held && history.held_crc == crc32c;
}

EntryState entry_state(const EntryHistory& history, uint32_t crc, uint32_t crc32c) {
  if (!history.saved) return EntryState::Unsaved;
  // Tested before the marks, so a planned entry whose bytes never changed still counts as its
  // original.
  if (holds_saved_bytes(history.original, crc)) return EntryState::HoldsOriginal;
  // A run about to write it may have been stopped half way: whatever it
  // holds is ours.
  if (history.planned || holds_what_was_held(history, crc32c)) return EntryState::HoldsOurs;
  return EntryState::ChangedElsewhere;
}

ReadResult measure_entry_state(FILE* archive, const ArchiveEntry& entry,
                               const EntryHistory& history, CopyBuffer& buffer,
                               EntryState* state, uint32_t* crc32c) {
  uint32_t crc = 0, crc_c = 0;
  if (stretch_checksums(archive, entry, buffer, &crc, &crc_c) != ReadResult::Done)
    return ReadResult::Failed;
  *state = entry_state(history, crc, crc_c);
  if (crc32c != nullptr) *crc32c = crc_c;
  return ReadResult::Done;
}
