#include "undo/legacy_convert.h"

#include <cerrno>

#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "archive/owned_file.h"
#include "durable/crc32.h"
#include "undo/entry_measure.h"
#include "undo/legacy_entry_state.h"
#include "undo/legacy_stretch.h"

namespace {

// The CRC-32 of an original's saved bytes as the application reads them,
// checked against the record's own checksum on the way.
bool saved_original_crc(FILE* file, const SavedOriginal& saved, uint8_t key, CopyBuffer& buffer,
                        uint32_t* crc) {
  uint32_t record_crc = saved.head_crc, unscrambled = crc32_start();
  ReadResult read = read_in_pieces(file, saved.data_position, saved.saved_length, buffer,
                                   [&](uint8_t* bytes, size_t length) {
                                     record_crc = crc32_continue(record_crc, bytes, length);
                                     xor_buffer(bytes, key, static_cast<uint32_t>(length));
                                     unscrambled = crc32_continue(unscrambled, bytes, length);
                                     return true;
                                   });
  *crc = unscrambled;
  return read == ReadResult::Done && record_crc == saved.stored_crc;
}

// Cut short after a commit, a file may have lost the records of this
// program's own pictures: an entry it cannot explain proves nothing.
int count_unexplained(const JournalScan& scan, const LegacyTargets& targets, FILE* archive,
                      CopyBuffer& buffer) {
  int unexplained = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    EntryState state;
    uint32_t crc32c = 0;
    if (targets.entries[t] != nullptr &&
        measure_entry_state(archive, *targets.entries[t], scan.entries[t], buffer, &state,
                            &crc32c) == ReadResult::Done &&
        state == EntryState::ChangedElsewhere && !change_is_explained(scan, t, crc32c))
      ++unexplained;
  }
  return unexplained;
}

// A moved entry by its bytes (rule 8): the saved original and the HELD
// checksum of the old place both compare after the move, though the key
// changed. What neither tells (a stopped run's entry, a file that kept no
// HELD, as the first release's) is ours whatever it holds (rule 6).
bool judge_moved(FILE* archive, const ArchiveEntry& entry, const EntryHistory& history,
                 uint32_t original_crc, CopyBuffer& buffer, TargetRecord* record) {
  uint32_t old_stretch = changeable_stretch(history.elsewhere_size);
  record->status = TargetStatus::Writing;
  if (old_stretch > changeable_stretch(entry.size)) return true;
  uint32_t now_crc = 0, old_place_crc32c = 0;
  if (moved_stretch_checksums(archive, entry, history.elsewhere.saved_length, old_stretch,
                              entry_key(history.elsewhere_offset), buffer, &now_crc,
                              &old_place_crc32c) != ReadResult::Done)
    return false;
  if (now_crc == original_crc) {
    record->status = TargetStatus::None;  // it holds its original
    return true;
  }
  // Only marks of the place the original was saved at tell what it held there.
  if (history.marks_offset != history.elsewhere_offset ||
      history.marks_size != history.elsewhere_size || history.planned_there ||
      !history.held_there)
    return true;
  if (history.held_there_crc != old_place_crc32c) {
    // The application's: a new original is kept before any write.
    record->status = TargetStatus::None;
    return true;
  }
  StretchMeasure now;
  if (measure_stretch(archive, entry, nullptr, 0, buffer, &now) != ReadResult::Done) return false;
  record->status = TargetStatus::Holds;
  record->holds = Picture{now.length, now.whole_crc};
  return true;
}

// The converted record of target t: its entry's place, its original's blob,
// and `holds` with what it holds now when the old journal says it holds ours.
bool convert_target(FILE* file, FILE* archive, const ArchiveEntry& entry, const EntryHistory& history,
                    CopyBuffer& buffer, uint64_t* next_blob, LegacyView* view, int t) {
  TargetRecord& record = view->state.targets[t];
  record.offset = entry.offset;
  record.size = entry.size;
  // Saved only where the entry was before the application moved it: it
  // holds that original or a picture of ours, carried over with its bytes
  // (docs/undo-file.md, rule 8), and the old records cannot tell which.
  bool moved = !history.saved && history.saved_elsewhere &&
               history.elsewhere.saved_length <= changeable_stretch(entry.size);
  if (!history.saved && !moved) return true;
  const SavedOriginal& saved = moved ? history.elsewhere : history.original;
  uint8_t key = moved ? entry_key(history.elsewhere_offset) : entry.key;
  uint32_t crc = 0;
  view->saved[t] = SavedCopy{saved.data_position, key,
                             moved ? history.elsewhere_offset : entry.offset,
                             moved ? history.elsewhere_size : entry.size};
  if (!saved_original_crc(file, saved, key, buffer, &crc)) return false;
  record.blob = *next_blob;
  record.original = Picture{saved.saved_length, crc};
  *next_blob += blob_size(saved.saved_length);
  if (moved) return judge_moved(archive, entry, history, crc, buffer, &record);
  EntryState state;
  if (measure_entry_state(archive, entry, history, buffer, &state) != ReadResult::Done) return false;
  if (state != EntryState::HoldsOurs) return true;
  StretchMeasure now;
  if (measure_stretch(archive, entry, nullptr, 0, buffer, &now) != ReadResult::Done)
    return false;
  record.status = TargetStatus::Holds;
  record.holds = Picture{now.length, now.whole_crc};
  return true;
}

}  // namespace

void read_legacy(const char* path, const TargetNames names[WEATHER_TARGET_COUNT],
                 const TargetEntry entries[WEATHER_TARGET_COUNT], FILE* archive,
                 CopyBuffer& buffer, LegacyView* view) {
  LegacyTargets targets{};
  targets.names = names;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) targets.entries[t] = writable_entry(entries[t]);
  view->scan = scan_journal(path, targets, archive, buffer);
  const JournalScan& scan = view->scan;
  if (!journal_is_trusted(scan) || scan.state != JournalState::Readable) return;
  if (scan.uncommitted_tail) {
    view->unexplained = count_unexplained(scan, targets, archive, buffer);
    if (view->unexplained > 0) return;
  }
  File file(open_input_file(path, "rb", FileKinds::RegularNoLink));
  if (!file) return;
  // A file that saved nothing yet ends inside a header of this layout.
  view->slots_at = scan.committed_end < UNDO_HEADER_SIZE ? UNDO_HEADER_SIZE : scan.committed_end;
  uint64_t next_blob = blobs_start(view->slots_at);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (targets.entries[t] != nullptr &&
        !convert_target(file.get(), archive, *targets.entries[t], scan.entries[t], buffer,
                        &next_blob, view, t))
      return;
  view->state.sequence = 1;
  view->state.blobs_end = next_blob;
  view->convertible = true;
}

bool convert_legacy(const LegacyView& view, UndoWriter* writer, CopyBuffer& buffer) {
  File from(open_input_file(UNDO_FILE_PATH, "rb", FileKinds::RegularNoLink));
  if (!from) return false;
  // The slot mark right after the records ends them for the old reader, so a
  // conversion stopped anywhere before the header is done again. Slot A
  // holds the converted state too, one commit older than B's: should B be
  // lost later, A tells the same, never a state that kept nothing. Before
  // the header says this layout no reader takes a slot for a state, so A
  // may name blobs not written yet.
  SlotState older = view.state;
  older.sequence = view.state.sequence - 1;
  uint64_t records_end = view.scan.committed_end;
  if (records_end < view.slots_at &&
      !write_at(writer, records_end, reinterpret_cast<const uint8_t*>(SLOT_MARK), sizeof SLOT_MARK))
    return false;
  if (!write_slot(writer, slot_position(view.slots_at, 0), older) || !force_undo_file(writer))
    return false;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    const TargetRecord& record = view.state.targets[t];
    if (record.blob == 0) continue;
    BlobHead head{static_cast<uint32_t>(t), view.saved[t].offset, view.saved[t].size,
                  record.original.length};
    uint32_t crc = 0;
    if (!write_blob(writer, record.blob, head, from.get(), view.saved[t].at, view.saved[t].key,
                    buffer, &crc) ||
        crc != record.original.crc) {
      // Bytes that no longer check as the old reader read them are kept by no blob.
      if (writer->error == 0) writer->error = EIO;
      return false;
    }
  }
  return force_undo_file(writer) &&
         write_slot(writer, slot_position(view.slots_at, 1), view.state) &&
         force_undo_file(writer) && write_header(writer, view.slots_at) && force_undo_file(writer);
}
