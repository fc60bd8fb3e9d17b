#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_index.h"

// The undo file keeps the original bytes of every target entry before the
// patch run first writes into it, so that --restore can put them back.
//
// Layout, integers little-endian:
//   file:   "WNP-UNDO", version (4)
//   record: "SAVE", name length n (1), name (n), offset (4), size (4),
//           saved length s (4), s bytes as stored in the archive,
//           crc32 of the record from "SAVE" to the last saved byte (4)
// Records are only ever appended; a record is never replaced.

constexpr const char* UNDO_FILE_PATH = "rm384a.dat.weather-undo";
constexpr uint32_t UNDO_FILE_VERSION = 1;
// The most that any source can write after an entry's 17-byte header.
constexpr uint64_t MAX_PIXEL_BLOCK_SIZE = uint64_t{4096} * 4096 * 4;

/// Bytes saved of an entry of `size` bytes (at least 17): from its first byte
/// up to the most a source can write into it.
uint32_t saved_length_for(uint32_t size);

/// One record of the undo file.
struct SavedEntry {
  char name[ENTRY_NAME_CAPACITY];  // NUL-terminated
  uint32_t offset;
  uint32_t size;
  uint32_t saved_length;
  uint64_t data_position;  // where the saved bytes start in the undo file
  uint32_t header_crc;     // crc32 of the record up to its saved bytes
  uint32_t stored_crc;     // the record's checksum as stored
  bool intact;             // the stored checksum holds
};

/// Walks an undo file record by record.
struct UndoReader {
  FILE* file;
  uint64_t file_size;
  uint64_t position;  // start of the next record
};

enum class UndoRead {
  Entry,     // *entry holds the next record (see its `intact`)
  End,       // every record has been read
  CutShort,  // the file ends inside a record: a save that was interrupted
  Damaged,   // the bytes here are not an undo record, or not this version's
};

enum class UndoOpen {
  Opened,
  Absent,      // no undo file: nothing was ever saved
  CutShort,    // the file ends inside its own header
  Unreadable,  // it exists but cannot be read, or is not an undo file
};

/// Opens the undo file for reading and checks its header. Only `Opened`
/// leaves `reader->file` open (the caller closes it); `CutShort` leaves
/// `reader->position` at 0.
UndoOpen open_undo_file(const char* path, UndoReader* reader);

/// Reads the next record, checking its checksum over the bytes in the file.
UndoRead read_saved_entry(UndoReader* reader, SavedEntry* entry);

/// The entry's saved bytes, checked again against the stored checksum, in a
/// new buffer of `entry.saved_length` bytes; none on a mismatch or a failure.
uint8_t* read_saved_bytes(FILE* undo_file, const SavedEntry& entry);

/// Appends a record for `entry`, copying its saved bytes from `archive`;
/// false when reading or writing fails (the record may then be cut short).
bool append_saved_entry(FILE* undo_file, FILE* archive, const ArchiveEntry& entry);

/// Writes the file header at the start of a new undo file.
bool write_undo_header(FILE* undo_file);
