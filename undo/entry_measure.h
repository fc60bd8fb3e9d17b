#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_index.h"
#include "durable/file_pieces.h"
#include "undo/undo_format.h"

// One read of a target entry's stretch tells everything a run needs of it:
// every checksum over its unscrambled bytes, so none depends on its place.

/// The original's, the picture it holds, and the earlier ones.
constexpr int MAX_MEASURED_PREFIXES = 2 + PICTURE_HISTORY;

struct StretchMeasure {
  uint32_t length = 0;           // of the stretch (changeable_stretch)
  uint32_t whole_crc = 0;        // CRC-32 of all of it
  uint32_t header_crc = 0;       // of its 17-byte header
  uint32_t after_block_crc = 0;  // of what follows the block, up to its end
  bool holds_block = false;      // the block is there already, as stored
  uint32_t prefix_crc[MAX_MEASURED_PREFIXES] = {};  // for the lengths within the stretch
};

/// Reads the stretch of `entry` (which holds its header whole). `block`, of
/// `block_size` stored bytes, is compared with what follows the header (none:
/// an empty block); `prefix_lengths` are the lengths whose checksums are asked for.
ReadResult measure_stretch(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                           uint32_t block_size, const uint32_t* prefix_lengths, int prefix_count,
                           CopyBuffer& buffer, StretchMeasure* measure);

/// Whether a stretch so measured holds `picture`, one of the prefixes asked for.
bool measured_holds(const StretchMeasure& measure, const uint32_t* prefix_lengths,
                    int prefix_count, const Picture& picture);
