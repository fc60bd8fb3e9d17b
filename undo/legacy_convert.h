#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "durable/file_pieces.h"
#include "undo/legacy_scan.h"
#include "undo/undo_file.h"
#include "undo/undo_format.h"

// An earlier release's undo file (version 1 or 2), read as that release
// judged it, and the state it converts to (docs/undo-file.md, "Files of
// earlier releases").

/// Where an earlier release kept a target's original, and whence it came.
struct SavedCopy {
  uint64_t at = 0;      // its bytes' place in the file
  uint8_t key = 0;      // scrambled with the key of the place they were saved from:
  uint32_t offset = 0;  // that entry's offset and size
  uint32_t size = 0;
};

struct LegacyView {
  JournalScan scan{};       // as the old reader judged it
  int unexplained = 0;      // entries a file cut short cannot explain
  bool convertible = false;  // it proves itself: `state` is what it converts to
  SlotState state{};        // blob positions as the conversion writes them
  uint64_t slots_at = 0;    // after its last committed record, and past a header of this layout
  SavedCopy saved[WEATHER_TARGET_COUNT];  // each target's original, in the old file
};

/// Reads the earlier release's file at `path` against the targets' entries
/// in `archive`.
void read_legacy(const char* path, const TargetNames names[WEATHER_TARGET_COUNT],
                 const TargetEntry entries[WEATHER_TARGET_COUNT], FILE* archive,
                 CopyBuffer& buffer, LegacyView* view);

/// Converts a convertible file in place: the slot mark after its records,
/// forced alone, then the blobs, the state's slot and last the header, each
/// forced, through `writer`, open on it, which keeps why it failed.
bool convert_legacy(const LegacyView& view, UndoWriter* writer, CopyBuffer& buffer);
