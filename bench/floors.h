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
// `archive_path`; with ChecksumOriginals it first reads and checksums every
// target's bytes (checking kept originals), with ToDisk it ends by putting
// the archive on the disk (the durable write a journal needs). Two more put
// something of their own on the disk first, in a file beside the archive:
// SaveOriginalsFirst every target's bytes, read from the archive, in a new
// file forced to the disk with its folder (what a first run must do), and
// ForceRecordFirst one small record appended and forced (what a later run
// with other pictures must do). SaveOriginalsRenamed makes the same file as
// SaveOriginalsFirst under another name and renames it into place before the
// folder is forced, as a file that must never be seen half made is made.
// ForceRecordAround forces one more small record after the archive is on
// the disk, as the record of what a run wrote must come after it.
enum class FloorWork {
  DecodeAndWrite,
  ChecksumOriginals,
  ToDisk,
  SaveOriginalsFirst,
  SaveOriginalsRenamed,
  ForceRecordFirst,
  ForceRecordAround
};
bool floor_patch(const PatchFolder& patch, const std::string& archive_path, FloorWork work);
