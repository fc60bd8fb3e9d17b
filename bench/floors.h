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
// the archive on the disk (the durable write a journal needs).
enum class FloorWork { DecodeAndWrite, ChecksumOriginals, ToDisk };
bool floor_patch(const PatchFolder& patch, const std::string& archive_path, FloorWork work);
