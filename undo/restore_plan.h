#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/owned_file.h"
#include "archive/weather_targets.h"
#include "undo/journal.h"
#include "undo/legacy_scan.h"

// What a restore does, decided in one place: for each target whether its
// original goes back and from where, or why not, and the order of the
// writes (rules 8 to 10, 13). The run prints what the plan and the writes'
// results say.

/// What becomes of one target's original: the plan's word, then, for those
/// it puts back, the word of put_back.
enum class PutBack {
  NothingKept,      // the file keeps no original of it: no line
  Planned,          // its original goes back
  Restored,         // and went back
  Gone,             // no entry of it at the place it was saved, or one shorter than its original
  Changed,          // the application changed it since its original was kept
  Unexplained,      // changed, and an earlier release's file, cut short, cannot tell by whom
  NoCopy,           // no copy of its original can be read where the file says it is
  CopyDamaged,      // the copy's bytes fail their checksum
  CopyReadFailed,   // the system could not read the copy
  EntryReadFailed,  // its entry could not be read
  NoStorage,
  WriteFailed,
};

/// Where a target's original is: a blob of this layout (unscrambled), or an
/// earlier release's SAVE record (stored as the entry's place scrambles it).
struct OriginalCopy {
  bool saved_record = false;
  uint64_t blob = 0;
  BlobHead head{};
  SavedOriginal saved{};
};

struct RestorePlan {
  PutBack put_back[WEATHER_TARGET_COUNT] = {};
  OriginalCopy copies[WEATHER_TARGET_COUNT];
  TargetSet already_original = 0;  // of those restored, the ones that hold it already
  TargetSet never_replaced = 0;    // of those, the ones no picture of ours ever replaced
  int order[WEATHER_TARGET_COUNT] = {};  // the writes, newest original first (rule 9)
  int count = 0;
  bool announce = false;  // announced before the writes (rule 10); never into a file that
                          // is damaged or does not prove itself
  bool damaged = false;   // part of the file is damaged: it is kept
  uint32_t foreign_saves = 0;  // an earlier release's records of other names
  File undo;              // the file the copies are read from
};

/// The plan for a file that holds a state (Trusted and there) or that is
/// damaged or does not prove itself.
void plan_restore(Journal* journal, FILE* archive, RestorePlan* plan);

/// Commits that the plan's targets are being written (rule 10).
bool announce_restore(Journal* journal, const RestorePlan& plan);

/// Puts the original of target t (Planned) back over the start of its entry
/// where it is now (rule 8), and says in the plan how that went: the one
/// writer of originals.
void put_back(Journal* journal, FILE* archive, RestorePlan* plan, int t);
