#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/target_entries.h"
#include "patch/decode_png_file.h"
#include "patch/insert_outcome.h"

// Putting a decoded source into its target's entry: decoding for the entry,
// scrambling as the archive stores it, and writing the block. What may be
// written is the runs' and the journal's to decide; this is the one path by
// which a block reaches the archive.

/// Decodes the source for the target's entry, its block scrambled as the
/// archive stores it there, writing nothing: Written when its pixels fit
/// the entry and could be written.
InsertOutcome decode_for_entry(const char* source_path, const TargetEntry& target,
                               DecodedPixels* pixels, SourceAhead* ahead = nullptr);

/// The size of a block decode_for_entry gave, which fits its entry.
uint32_t block_size_of(const DecodedPixels& pixels);

/// Writes the stored block after the entry's header and flushes it; false
/// when the system refused any of it.
bool write_block(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                 uint32_t block_size);

/// What may become of a decoded block, decided outside patch/ (in a run, by
/// the journal): asked once the block is decoded and scrambled, and told
/// what its write did, whole or not.
enum class BlockVerdict { InPlace, Write, Refused };
struct BlockDecision {
  BlockVerdict (*decide)(void* context, const uint8_t* block, uint32_t block_size);
  void (*told)(void* context, bool whole);
  void* context;
};

/// What a run prints for a decoded block given `verdict`: for Write,
/// whether the system took the whole block.
InsertOutcome outcome_of_verdict(BlockVerdict verdict, bool written_whole);

/// One target: prints "  <name> ... ", decodes the source for its entry,
/// and writes the block only where `decision` says so, then prints the
/// outcome and the line's end. The archive changes only when the outcome is
/// "OK\n" and the verdict was Write. `pixels` is the decoding's memory, kept
/// for the next target (and for the caller, who may read what it decoded);
/// `ahead`, the source when it was opened before (decode_png_file).
InsertOutcome insert_image(FILE* archive, const char* source_path, const char* target_name,
                           const TargetEntry& target, DecodedPixels* pixels,
                           const BlockDecision& decision, SourceAhead* ahead = nullptr);
