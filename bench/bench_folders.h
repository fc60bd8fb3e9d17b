#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/png_writer.h"

// The largest supported file list: 32767 records with 255-byte names, a
// third of them in an "infoeffect" folder, none of them a target.
void write_large_list_archive(const std::string& path, uint16_t record_count);

struct PatchFolder {
  std::string folder;
  std::vector<ListRecord> target_records;  // run order
  std::vector<std::string> source_paths;   // relative to the folder, run order
};

// rm384a.dat of `archive_bytes` bytes (sparse past the targets) holding the
// 32 targets, plus `extra_records` long-named records ahead of them, and a
// realistic source for each target: 256 x 64 text on a transparent
// background, four of them 1024 x 256.
PatchFolder write_patch_folder(const std::string& folder, uint64_t archive_bytes,
                               uint16_t extra_records);

// Other pictures of the same sizes for the targets of `patch`, under
// `subfolder` of its folder with the names the run reads under weather/.
void write_other_sources(const PatchFolder& patch, const std::string& subfolder);

// Puts `count` chunks of `type`, each holding `data`, ahead of the image data
// of every source of `patch`.
void add_chunks_to_sources(const PatchFolder& patch, const char* type, const std::string& data,
                           int count);

// rm384a.dat whose header announces a list of `list_length` bytes of which
// only the start holds records (the 33 targets, number 11 included); the rest
// of the list is a hole of the sparse file, and the entries follow it. With
// sources for the 32 targets.
void write_sparse_list_folder(const std::string& folder, uint32_t list_length);
