#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_index.h"
#include "durable/file_pieces.h"
#include "undo/undo_format.h"
#include "undo/unreadable_cause.h"

// Reading the undo file's state and writing its parts; what they mean for
// the targets is the journal's (undo/journal.h).

enum class UndoFileState {
  Absent,      // no undo file: nothing was ever kept
  Slots,       // this layout, its state slot read
  Earlier,     // an earlier release's journal: the old reader's
  Empty,       // empty, or cut inside its header
  Damaged,     // it lost bytes it counts (docs/undo-file.md, "Layout")
  Unreadable,  // cannot be read, or is not an undo file of this program
};

struct UndoFileRead {
  UndoFileState state = UndoFileState::Unreadable;
  UnreadableCause cause = UnreadableCause::Unknown;  // when Unreadable
  uint32_t version = 0;
  uint64_t file_size = 0;
  uint64_t slots_at = 0;
  bool has_slot = false;  // `slot` is the state (Slots; Damaged when a slot is valid)
  int slot_index = 0;     // which one: 0 for A, 1 for B
  SlotState slot{};
};

/// Reads the header and both slots of the undo file at `path`, and checks
/// the head of every blob the state names.
UndoFileRead read_undo_file(const char* path);

/// Every blob in `file` whose head and bytes check, wherever it lies: the
/// newest (furthest on) for each target in `blobs`, position 0 for none.
/// Used where the state cannot be trusted; checksums no more bytes than
/// the file holds.
void salvage_blobs(FILE* file, uint64_t file_size, CopyBuffer& buffer,
                   uint64_t blobs[WEATHER_TARGET_COUNT], BlobHead heads[WEATHER_TARGET_COUNT]);

/// Reads the `head.length` original bytes of the blob at `position` into
/// `bytes` and checks them against the CRC-32 stored after them. Bytes past
/// the file's end are damage; ReadFailed is the system's error.
enum class BlobRead { Read, Damaged, ReadFailed };
BlobRead read_blob_bytes(FILE* file, uint64_t position, const BlobHead& head, uint8_t* bytes);

/// The undo file open for writing: every write checked, the system's answer
/// to the first failure kept for the summary.
struct UndoWriter {
  int fd = -1;
  bool fresh = false;  // a new file at NEW_UNDO_FILE_PATH, renamed into place by finish_fresh
  int error = 0;       // errno of the first open, write or force that failed
  UndoWriter() = default;
  UndoWriter(const UndoWriter&) = delete;
  UndoWriter& operator=(const UndoWriter&) = delete;
  ~UndoWriter();  // closes, and removes a fresh file that was never put in place
};

/// Opens the existing undo file for writing (not through a link, only when
/// it has one name), or, with `fresh`, creates NEW_UNDO_FILE_PATH exclusively
/// after whatever had that name lost it.
bool open_undo_writer(UndoWriter* writer, bool fresh);

bool write_at(UndoWriter* writer, uint64_t position, const uint8_t* bytes, size_t length);
bool write_slot(UndoWriter* writer, uint64_t position, const SlotState& slot);
bool write_header(UndoWriter* writer, uint64_t slots_at);
/// Overwrites the slot at `position` with zeros and forces them, so that it
/// fails its checks; best effort, for a commit that failed.
void wipe_slot(UndoWriter* writer, uint64_t position);
bool force_undo_file(UndoWriter* writer);

/// Appends a blob at `position`: `head.length` bytes read from `from` at
/// `from_position`, unscrambled with `key`; gives the CRC-32 of those bytes.
bool write_blob(UndoWriter* writer, uint64_t position, const BlobHead& head, FILE* from,
                uint64_t from_position, uint8_t key, CopyBuffer& buffer, uint32_t* crc);

/// Appends a blob of an entry the application grew, its bytes carried over,
/// whose start holds ours: the old original (the `old_original.length`
/// bytes of the blob at `old_blob` in `undo`, which must check), then what
/// the update added, read from `archive` up to `head.length`.
bool write_grown_blob(UndoWriter* writer, uint64_t position, const BlobHead& head, FILE* undo,
                      uint64_t old_blob, const Picture& old_original, FILE* archive,
                      const ArchiveEntry& entry, CopyBuffer& buffer, uint32_t* crc);

/// A fresh file, forced: closes it, renames it into place and forces the
/// folder. A folder force the file system does not offer counts as done;
/// any other failure removes the file again, whatever name it has.
bool finish_fresh(UndoWriter* writer);

/// What kept the undo file from the disk, in terms a user can act on.
enum class SaveFailure {
  None,
  FileNotWritable,    // the undo file: read-only, or another program holds it
  FolderNotWritable,  // no new undo file can be made beside the archive
  LeftoverHeld,       // a stopped run's new file is there, and another program holds it
  DiskFull,
  Other,
};
SaveFailure save_failure_of(const UndoWriter& writer);
