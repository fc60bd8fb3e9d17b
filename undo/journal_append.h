#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_index.h"
#include "undo/entry_stretch.h"
#include "undo/journal_scan.h"
#include "undo/undo_record.h"

// Appending one group of records to the undo file and committing it. Every
// write is checked. A record that fails to be written is cut off again at
// once, so that the records before it, and smaller ones after it, can still
// be committed; only when that cut fails too does the group take no more.

struct JournalAppend {
  int fd = -1;
  bool fresh = false;  // a new file at NEW_UNDO_FILE_PATH, renamed into place at commit
  // A first release's file, taken over where it stands: its records become
  // the first group, and its header says version 2 once that is committed.
  bool converting = false;
  bool has_floor = false;  // its FLOR record is written over at every commit
  uint64_t group_start = 0;
  uint64_t end = 0;       // after the last whole record
  uint32_t group_crc = 0;  // over the records up to `end`
  bool holds_saves = false;
  bool failed = false;  // a write failed: nothing more is appended
  int error = 0;        // errno of the first open, write, cut or force that failed
  JournalAppend() = default;
  JournalAppend(const JournalAppend&) = delete;
  JournalAppend& operator=(const JournalAppend&) = delete;
  ~JournalAppend();  // closes, and removes a fresh file that was never committed
};

/// What kept a group from the disk, in terms a user can act on.
enum class SaveFailure {
  None,
  FileNotWritable,    // the undo file: read-only, or another program holds it
  FolderNotWritable,  // no new undo file can be made beside the archive
  LeftoverHeld,       // a stopped run's new file is there, and another program holds it
  DiskFull,
  Other,
};

/// Why nothing more could be appended to `journal`.
SaveFailure save_failure_of(const JournalAppend& journal);

/// Opens the undo file for a new group after its last committed record,
/// dropping what follows it. An absent file gets a new one; a first
/// release's file (version 1) is continued where it stands (see
/// JournalAppend::converting), so no folder needs room for a copy. False
/// when the file cannot be opened or written.
bool open_journal(const JournalScan& scan, JournalAppend* journal);

/// Cuts what follows the last commit off the undo file, which never counted:
/// a later run need not read it again (a tail of zeros may be gigabytes).
void drop_uncommitted_tail(const JournalScan& scan);

/// Opens the undo file, written by this run up to `committed_end`, for one
/// more group there.
bool reopen_journal(uint64_t committed_end, JournalAppend* journal);

/// Appends the SAVE record of `entry`, its bytes copied from `archive`; the
/// end of the record in the file, or 0 when it could not be written whole.
/// From the same read, `header_crc32c` gets the CRC-32C of its 17-byte header.
uint64_t append_save(JournalAppend* journal, FILE* archive, const ArchiveEntry& entry,
                     CopyBuffer& buffer, uint32_t* header_crc32c);

/// Appends a PLAN record, or a HELD or ORIG record with `crcs[t]` for each
/// target t in `targets`.
uint64_t append_marks(JournalAppend* journal, RecordKind kind, TargetSet targets,
                      const uint32_t crcs[WEATHER_TARGET_COUNT]);

/// Appends, before the group's marks, a PLAC record of where the entries of
/// those of `marked` are now whose newest SAVE or PLAC record is of another
/// place (the archive was copied back after the application moved its
/// entries): the marks after it tell of them. True when there were none or
/// it was written.
bool place_marked_entries(JournalAppend* journal, const JournalScan& scan, TargetSet marked,
                          const TargetEntries& entries);

/// Puts what was appended so far on the disk; false when it cannot be.
bool force_journal(JournalAppend* journal);

/// Commits the records written whole, puts them on the disk and closes the
/// file; a fresh file is renamed into place, a converted one gets its new
/// version. Nothing counts until it is on the disk. Gives the end of what
/// was committed, or 0 when nothing was.
uint64_t commit_journal(JournalAppend* journal);
