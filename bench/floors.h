#pragma once

#include <cstdint>
#include <string>

#include "bench_folders.h"

// The least work each job needs, written plainly, to measure the patcher
// against.

// Reads the header and list, XORs each list byte with one std::mt19937
// output and with the additive chain. Gives a checksum so nothing is skipped.
uint64_t floor_index_load(const char* path);

// What a patch run must do at the least: decode every source with libpng
// into memory and write its scrambled block at the target's place in
// `archive_path` (or compare it with the bytes there), with the steps the
// undo file's rules require of the run it is the floor of, each written
// plainly, and nothing a run never pays.
struct FloorSteps {
  // Every target's bytes read and checksummed before the first write: what
  // tells a picture of this program's from one the application put there
  // (rules 6, 7), or checks kept originals.
  bool checksum_targets = false;
  // Every target's bytes, read from the archive, in a new file made under
  // another name, forced, renamed onto a free name and the folder forced
  // (rules 3, 11: a first run's originals, never seen half made).
  bool save_originals = false;
  // A 4 KiB record written in place and forced before the first write: the
  // announcement of a later run (rule 4).
  bool record_before = false;
  // The archive forced after the writes (rule 5).
  bool to_disk = false;
  // A 4 KiB record written in place and forced after the archive: the
  // record of what the run wrote (rule 5).
  bool record_after = false;
  // No rule's: the system asked at the start to read ahead every source, or
  // every source and target entry, for rows that show what that is worth to
  // a cold run.
  enum class ReadAhead { Nothing, Sources, SourcesAndEntries } read_ahead = ReadAhead::Nothing;
  // Each original kept and each picture written checksummed (libdeflate's
  // CRC-32, as the runs take it): what proves a kept original (rule 13) and
  // what the record says each entry holds now (rule 5).
  bool checksum_kept_and_written = false;
  // The undo file's header, its two state records and each kept original's
  // head and stored checksum read before anything else: what a later run
  // goes by (rules 2, 13).
  bool read_undo_state = false;
  // Each decoded block compared with the bytes at its place instead of
  // written there: what tells a run that it has nothing new to write
  // (rule 12).
  bool compare_instead_of_writing = false;
};
bool floor_patch(const PatchFolder& patch, const std::string& archive_path, const FloorSteps& steps);

/// The file beside the archive that a floor keeps its records and originals in.
std::string floor_journal_path(const std::string& archive_path);
