#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/target_entries.h"
#include "patch/decode_png_file.h"
#include "patch/insert_outcome.h"

// Putting a decoded source into its target's entry: decoding for the entry,
// scrambling as the archive stores it, and writing the block. What may be
// written is the runs' and the journal's to decide.

/// Decodes the source for the target's entry, writing nothing: Written when
/// its pixels fit the entry and could be written.
InsertOutcome decode_for_entry(const char* source_path, const TargetEntry& target,
                               DecodedPixels* pixels);

/// Scrambles the decoded block (for `entry`, which it fits) as the archive
/// stores it; gives its size.
uint32_t scramble_for_entry(const ArchiveEntry& entry, DecodedPixels* pixels);

/// Writes the stored block after the entry's header and flushes it; false
/// when the system refused any of it.
bool write_block(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                 uint32_t block_size);

/// One target without an undo file: decodes, and writes the block unless it
/// is there already. Prints the target's line, "  <name> ... <outcome>";
/// the archive changes only when the outcome is "OK\n". `pixels` is the
/// decoding's memory, kept for the next target.
InsertOutcome insert_image(FILE* archive, const char* source_path, const char* target_name,
                           const TargetEntry& target, DecodedPixels* pixels);
