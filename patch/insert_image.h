#pragma once

#include <cstdint>
#include <cstdio>

// The cv2 header that opens every target entry; the pixel block follows it.
constexpr uint32_t PIXEL_BLOCK_OFFSET = 17;

/// Replaces the pixel block of `target_name` (looked up in current_index) with
/// the pixels of the PNG at `source_path`, through the archive's update
/// stream. Prints the target's line, "  <name> ... <outcome>", and nothing
/// else; the archive changes only when the outcome is "OK\n". Without
/// `original_saved` a decoded source is not written ("could not save the
/// original").
void insert_image(FILE* archive, const char* source_path, const char* target_name,
                  bool original_saved = true);
