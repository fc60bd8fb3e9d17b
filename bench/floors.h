#pragma once

#include <cstdint>
#include <string>

#include "bench_folders.h"

// The least work each job needs, written plainly, to measure the patcher
// against.

// Reads the header and list, XORs each list byte with one std::mt19937
// output and with the additive chain. Gives a checksum so nothing is skipped.
uint64_t floor_index_load(const char* path);

// Reads and checksums every target's original bytes (what checking the kept
// originals needs), then decodes every source with libpng into memory and
// writes its scrambled block at the target's place in `archive_path`.
bool floor_patch(const PatchFolder& patch, const std::string& archive_path);
