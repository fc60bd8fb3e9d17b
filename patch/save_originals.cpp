#include "patch/save_originals.h"

#include <cstring>

#include "archive/file_opening.h"
#include "archive/stream_position.h"
#include "patch/file_durability.h"
#include "patch/insert_image.h"
#include "patch/undo_file.h"

namespace {

struct UndoScan {
  bool exists;
  uint64_t good_end;  // end of the last whole record; new records go here
};

bool same_entry(const SavedEntry& saved, const ArchiveEntry& entry) {
  return saved.offset == entry.offset && saved.size == entry.size &&
         std::strcmp(saved.name, entry.name) == 0;
}

// Marks the targets whose originals an earlier run saved; false when the
// undo file cannot be trusted.
bool scan_undo_file(const ArchiveEntry* const entries[WEATHER_TARGET_COUNT],
                    bool saved[WEATHER_TARGET_COUNT], UndoScan* scan) {
  UndoReader reader;
  switch (open_undo_file(UNDO_FILE_PATH, &reader)) {
    case UndoOpen::Absent: *scan = UndoScan{false, 0}; return true;
    case UndoOpen::CutShort: *scan = UndoScan{true, 0}; return true;
    case UndoOpen::Unreadable: return false;
    case UndoOpen::Opened: break;
  }
  *scan = UndoScan{true, reader.position};
  SavedEntry record;
  UndoRead read;
  while ((read = read_saved_entry(&reader, &record)) == UndoRead::Entry && record.intact) {
    for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
      if (entries[t] != nullptr && same_entry(record, *entries[t])) saved[t] = true;
    scan->good_end = reader.position;
  }
  std::fclose(reader.file);
  // A record cut short at the end is dropped: its entry was never written.
  // A damaged one, or a bad checksum, makes every saved original suspect.
  return read == UndoRead::End || read == UndoRead::CutShort;
}

// The entry a run may write for this target, or none.
const ArchiveEntry* writable_entry(const ArchiveIndex& index, uint64_t archive_size,
                                   const TargetNames& target) {
  int position = find_entry(&index, target.target_name);
  if (position < 0) return nullptr;
  const ArchiveEntry& entry = index.entries[position];
  if (entry.size < PIXEL_BLOCK_OFFSET || !entry_lies_in_data(index, entry, archive_size))
    return nullptr;
  FILE* source = open_input_file(target.source_path, "rb", FileKinds::AnyButBlocking);
  if (source == nullptr) return nullptr;
  std::fclose(source);
  return &entry;
}

FILE* open_undo_for_append(const UndoScan& scan) {
  FILE* undo = scan.exists ? open_input_file(UNDO_FILE_PATH, "r+b", FileKinds::RegularOnly)
                           : std::fopen(UNDO_FILE_PATH, "wb");
  if (undo == nullptr) return nullptr;
  bool ready = truncate_stream(undo, scan.good_end) && seek_to(undo, scan.good_end) &&
               (scan.good_end != 0 || write_undo_header(undo));
  if (!ready) {
    std::fclose(undo);
    return nullptr;
  }
  return undo;
}

}  // namespace

OriginalsState save_originals(FILE* archive, const ArchiveIndex& index,
                              const TargetNames targets[WEATHER_TARGET_COUNT],
                              bool saved[WEATHER_TARGET_COUNT]) {
  uint64_t archive_size = 0;
  bool sized = stream_size(archive, &archive_size);
  const ArchiveEntry* entries[WEATHER_TARGET_COUNT];
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    saved[t] = false;
    entries[t] = sized ? writable_entry(index, archive_size, targets[t]) : nullptr;
  }
  UndoScan scan;
  if (!scan_undo_file(entries, saved, &scan)) return OriginalsState::Untrusted;

  bool pending[WEATHER_TARGET_COUNT];
  bool any_pending = false;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    pending[t] = entries[t] != nullptr && !saved[t];
    any_pending = any_pending || pending[t];
  }
  if (!any_pending) return OriginalsState::Ready;

  FILE* undo = open_undo_for_append(scan);
  if (undo == nullptr) return OriginalsState::Ready;
  bool appended[WEATHER_TARGET_COUNT] = {};
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!pending[t]) continue;
    // A record that fails half way stays cut short at the end: the next run
    // drops it and saves it again.
    if (!append_saved_entry(undo, archive, *entries[t])) break;
    appended[t] = true;
  }
  // Nothing counts as saved until it is on the disk.
  bool durable = flush_to_disk(undo);
  if (std::fclose(undo) != 0) durable = false;
  // A file made just now is only safe once the folder's entry for it is.
  if (!scan.exists && !flush_folder_to_disk(".")) durable = false;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (appended[t] && durable) saved[t] = true;
  return OriginalsState::Ready;
}
