/*
 * Walks the undo file record by record and writes each saved original back into the archive.
 * restore_all reads a record, restore_entry checks it against current_index and writes it, and one
 * failed entry does not stop the ones after it. restore_run opens the undo file before the
 * archive, and removes it only after all entries are back and the archive has been flushed and
 * closed without error.
 */
#include "patch/restore_run.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive_index.h"
#include "archive/stream_position.h"
#include "patch/file_durability.h"
#include "patch/patch_run.h"
#include "patch/undo_file.h"

namespace {

enum class RestoreOutcome { Restored, ArchiveChanged, Damaged, NoStorage, WriteFailed };

// Names come from a file that may be damaged: no control bytes reach the console.
void print_name(const char* name) {
  // The copy below has no bounds check: it relies on the name and its terminator fitting
  // ENTRY_NAME_CAPACITY.
  char shown[ENTRY_NAME_CAPACITY];
  size_t length = std::strlen(name);
  for (size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    shown[i] = c < 0x20 || c == 0x7F ? '?' : name[i];
  }
  shown[length] = '\0';
  std::printf("  %s ... ", shown);
}

RestoreOutcome restore_entry(FILE* archive, uint64_t archive_size, FILE* undo,
                             const SavedEntry& saved) {
  if (!saved.intact) return RestoreOutcome::Damaged;
  const ArchiveIndex& index = *current_index;
  int position = find_entry(&index, saved.name);
  if (position < 0) return RestoreOutcome::ArchiveChanged;
  const ArchiveEntry& entry = index.entries[position];
  // Name, offset and size must all match, or the saved bytes would land on whatever now lies at
  // that place. An entry of the same name moved from offset 1000 to 1200 is left alone.
  if (entry.offset != saved.offset || entry.size != saved.size ||
      !entry_lies_in_data(index, entry, archive_size))
    return RestoreOutcome::ArchiveChanged;
  std::unique_ptr<uint8_t[]> bytes(read_saved_bytes(undo, saved));
  if (!bytes) return RestoreOutcome::Damaged;
  // The flush belongs to the test: fwrite may only fill the buffer, and a refusal by the system
  // would otherwise show up after this entry was reported as restored.
  if (!seek_to(archive, entry.offset) ||
      std::fwrite(bytes.get(), 1, saved.saved_length, archive) != saved.saved_length ||
      std::fflush(archive) != 0)
    return RestoreOutcome::WriteFailed;
  return RestoreOutcome::Restored;
}

void print_outcome(RestoreOutcome outcome) {
  switch (outcome) {
    case RestoreOutcome::Restored: std::printf("restored\n"); return;
    case RestoreOutcome::ArchiveChanged:
      std::printf("not restored: the archive no longer has this entry at the same place\n");
      return;
    case RestoreOutcome::Damaged:
      std::printf("not restored: its saved copy in %s is damaged\n", UNDO_FILE_PATH);
      return;
    case RestoreOutcome::NoStorage: std::printf("not restored: out of memory\n"); return;
    case RestoreOutcome::WriteFailed: std::printf("not restored: write fail\n"); return;
  }
}

// Writes back every record; true when every one was restored.
bool restore_all(FILE* archive, UndoReader* reader) {
  uint64_t archive_size = 0;
  // An archive whose size cannot be read goes into the bounds check of restore_entry as size 0.
  if (!stream_size(archive, &archive_size)) archive_size = 0;
  SavedEntry saved;
  bool all_restored = true;
  for (;;) {
    switch (read_saved_entry(reader, &saved)) {
      case UndoRead::Entry: {
        print_name(saved.name);
        RestoreOutcome outcome = restore_entry(archive, archive_size, reader->file, saved);
        print_outcome(outcome);
        // A single failure keeps this false to the end, and with it the undo file.
        all_restored = all_restored && outcome == RestoreOutcome::Restored;
        break;
      }
      case UndoRead::End:
      // Being cut short does not count as a failure, so the undo file may still be removed.
      case UndoRead::CutShort:  // an interrupted save: that entry was never written
        return all_restored;
      case UndoRead::Damaged:
        // Records before the damage have already been written back; false keeps the undo file.
        std::printf("The rest of %s is damaged; nothing in it was restored.\n", UNDO_FILE_PATH);
        return false;
    }
  }
}

}  // namespace

int restore_run() {
  UndoReader reader;
  switch (open_undo_file(UNDO_FILE_PATH, &reader)) {
    case UndoOpen::Absent:
    // A file cut short as it is opened is treated like an absent one: it has no record to give
    // back.
    case UndoOpen::CutShort:
      std::printf("There are no saved originals to restore (no %s here).\n", UNDO_FILE_PATH);
      return 0;
    case UndoOpen::Unreadable:
      std::printf("Could not read the saved originals in %s.\n", UNDO_FILE_PATH);
      return 0;
    case UndoOpen::Opened: break;
  }
  FILE* archive = open_archive_for_update();
  if (archive == nullptr) {
    // From here on the reader's file is open, so each way out has to close it.
    std::fclose(reader.file);
    return 0;
  }
  std::printf("Restoring the saved originals:\n");
  bool all_restored = restore_all(archive, &reader);
  std::fclose(reader.file);
  // The archive must be on the disk before the undo file goes, or a power cut between the two
  // could lose both the restored bytes and their only copy.
  bool durable = flush_to_disk(archive);
  // Closing can report a late write error, so its result counts too.
  if (std::fclose(archive) != 0) durable = false;
  if (!durable) {
    std::printf("Could not finish writing %s; %s is kept.\n", ARCHIVE_PATH, UNDO_FILE_PATH);
  } else if (all_restored && std::remove(UNDO_FILE_PATH) != 0) {
    std::printf("Could not remove %s.\n", UNDO_FILE_PATH);
  }
  std::printf("Done\n");
  return 0;
}
