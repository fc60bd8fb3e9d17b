#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "durable/file_pieces.h"
#include "undo/entry_measure.h"
#include "undo/legacy_convert.h"
#include "undo/undo_file.h"
#include "undo/undo_format.h"

// The undo journal, as the runs see it: what each target's entry holds, what
// a run may write, and the records of what it wrote and put back. The rules
// are those of docs/undo-file.md; the runs print, the journal decides.

/// What a target's entry holds, from its bytes and the state (rules 6 to 8).
enum class Standing {
  NoEntry,        // no entry a run may write into
  Unsaved,        // no original kept: its bytes now are its original
  HoldsOriginal,  // it holds its kept original
  HoldsOurs,      // a picture this program wrote, or one it was writing
  Changed,        // the application's bytes: a new original
  Shrunk,         // the application made it shorter than its kept original
};

/// How the file stands for a run.
enum class JournalTrust {
  Trusted,      // the state is known (or there is no file yet)
  Empty,        // empty or cut inside its header
  Damaged,      // it lost what it counts
  Unexplained,  // an earlier release's file, cut short: entries it cannot explain
  Unreadable,   // see `file.cause`
};

/// A run's decision for one target whose source decoded.
enum class WriteDecision {
  InPlace,             // the entry holds the block already: nothing to write
  Write,               // announced on the disk: write it
  NeedsAnnouncement,   // write it once announce_writes has put its announcement on the disk
  Refused,             // its original could not be kept or its write announced
};

/// What became of the write of a target's block in this run.
enum class BlockWrite {
  None,    // nothing written
  Whole,   // the whole block
  Failed,  // the system refused some or all of it: any part of it may be there
};

/// One target, for the whole run: its entry, what it holds, and what the run
/// decided and wrote there.
struct JournalTarget {
  const ArchiveEntry* entry = nullptr;
  bool measured = false;        // `standing` was found from its bytes, before any write
  Standing standing = Standing::NoEntry;
  StretchMeasure measure;       // of its bytes when measured, or as its blob kept them
  bool known = false;           // `measure` tells what it holds now: cleared by any write
  bool announced = false;       // the state says writing, by this run
  BlockWrite write = BlockWrite::None;
  // The block last decided on: how it compares with the entry, its size as
  // stored, and the CRC-32 of its pixels unscrambled.
  BlockCheck block;
  uint32_t block_size = 0;
  uint32_t pixels_crc = 0;
};

struct Journal {
  FILE* archive = nullptr;    // the run's, locked
  UndoFileRead file;          // as the run found it
  JournalTrust trust = JournalTrust::Trusted;
  LegacyView legacy;          // an earlier release's file: converted at the first write
  SlotState state{};          // the state, as this run committed it so far
  bool exists = false;        // the file holds a state (or an earlier release's)
  JournalTarget targets[WEATHER_TARGET_COUNT];
  CopyBuffer buffer;
  bool announcement_tried = false;
  bool committed = false;     // this run committed a state
  // The archive's name came to name another file during the run (an
  // updater renamed one over it): this run's lock keeps no run from that
  // one, so nothing more is committed (rule 1), but its announcement may be
  // taken back (withdraw_announcement).
  bool archive_replaced = false;
  bool announced = false;        // this run committed an announcement,
  bool made_file = false;        // in a file it made,
  SlotState before_announcement{};  // over this state
  bool withdrawn = false;        // and took it back
  SaveFailure save_failure = SaveFailure::None;  // why an announcement failed
};

/// Reads the undo file as it stands for the targets' entries in `archive`.
/// Nothing is written.
void open_journal(Journal* journal, FILE* archive, const TargetNames names[WEATHER_TARGET_COUNT],
                  const TargetEntry entries[WEATHER_TARGET_COUNT]);

/// True when runs may write by it (Trusted).
bool journal_trusted(const Journal& journal);

/// Whether the archive's name still names the file the run locked (rule 1);
/// once it does not, `archive_replaced` stays set and nothing more is committed.
bool archive_still_named(Journal* journal);

/// Where target t stands, measured once (and again after a write).
Standing target_standing(Journal* journal, FILE* archive, int t);

/// The decision of a patch run, and of --check, for target t whose source
/// decoded into `block` (`block_size` bytes as stored). An entry whose bytes
/// this run knows is told apart from the block by their checksums, without
/// reading it; others are read up to the first difference.
WriteDecision decide_write(Journal* journal, FILE* archive, int t, const uint8_t* block,
                           uint32_t block_size);

/// Before the first write: keeps the original of every target of
/// `candidates` (those a run may still write) not kept yet, and commits a
/// state that says they are being written (rules 3, 4). Once per run; true
/// when target t is announced.
bool announce_writes(Journal* journal, FILE* archive, TargetSet candidates, int t);

/// What announce_writes would meet now, found without writing anything: for
/// --check, which foretells the run. None when the undo file could be
/// written (or made, in a folder that allows it).
SaveFailure foresee_announcement(const Journal& journal);

/// What became of the write of the block decided on for target t: every
/// write's result comes here, whole or failed. A write that failed may have
/// left any part of the block in the entry, so the target stays `writing`
/// (rule 6) until a run measures what it holds.
void note_write(Journal* journal, int t, BlockWrite result);

enum class WritesRecord {
  Recorded,          // on the disk, and the state says what the entries hold (or nothing changed)
  NotRecorded,       // on the disk, but the state could not be committed: the announcement stands
  ArchiveNotOnDisk,  // the system could not put the archive on the disk: nothing is recorded
  ArchiveReplaced,   // another file has the archive's name now: nothing is recorded
};

/// After the last write: forces the archive, then commits what every
/// announced entry holds, and what each one a stopped run announced holds
/// (rules 5, 6).
WritesRecord record_writes(Journal* journal, FILE* archive);

// ---- restoring (the plan is undo/restore_plan.h)

/// Once the archive was replaced under the run: takes this run's
/// announcement back, which told of entries of the file the name no longer
/// names and would make the new file's entries look like ours (rule 6). Only
/// under the lock of the file that has the name now, and only while the undo
/// file's state is still the one this run committed: the state before the
/// announcement is committed again (a file this run made is removed). True
/// when nothing of this run's stands.
bool withdraw_announcement(Journal* journal);

/// Commits a state that says the targets of `chosen` are being written (rule 10).
bool announce_restores(Journal* journal, TargetSet chosen);

/// After the restored ones are on the disk: commits that they hold their
/// originals (when the file is kept).
bool record_restores(Journal* journal, TargetSet restored);
