#pragma once

#include <cstdio>

#include "patch/decode_png_file.h"
#include "patch/insert_outcome.h"
#include "undo/save_originals.h"
#include "undo/target_plan.h"

/// Replaces the pixel block of `target_name` with the pixels of the PNG at
/// `source_path`, through the archive's update stream, as `plan` allows: a
/// target whose entry is missing or outside the data is not decoded, and a
/// decoded source is written only when its original is saved and `journal`
/// has announced the write ("could not save the original"); with no
/// journal, the plan alone decides. A block that holds these pixels already
/// is left as it is. Prints the target's line, "  <name> ... <outcome>",
/// and nothing else; the archive changes only when the outcome is "OK\n",
/// and then the plan tells what was written or kept. `pixels` is the
/// decoding's memory, kept for the next target.
InsertOutcome insert_image(FILE* archive, const char* source_path, const char* target_name,
                           TargetPlan& plan, PatchJournal* journal, DecodedPixels* pixels);

/// Decodes the source for the plan's entry as insert_image would, writing
/// nothing: Written when it would be written (its original aside).
InsertOutcome decode_for_entry(const char* source_path, const TargetPlan& plan,
                               DecodedPixels* pixels);

/// Scrambles the decoded block (for `entry`, which it fits) as the archive
/// stores it; gives its size.
uint32_t scramble_for_entry(const ArchiveEntry& entry, DecodedPixels* pixels);
