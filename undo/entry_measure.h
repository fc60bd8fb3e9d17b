#pragma once

#include <cstdint>
#include <cstdio>

#include "archive/archive_index.h"
#include "durable/file_pieces.h"
#include "undo/undo_format.h"

// Reading a target entry's stretch for what the journal needs of it: every
// checksum over its unscrambled bytes, so none depends on its place.

/// The original's, the picture it holds, and the earlier ones.
constexpr int MAX_MEASURED_PREFIXES = 2 + PICTURE_HISTORY;

struct StretchMeasure {
  uint32_t length = 0;     // of the stretch (changeable_stretch)
  uint32_t whole_crc = 0;  // CRC-32 of all of it
  uint32_t header_crc = 0;  // of its first PIXEL_BLOCK_OFFSET bytes
  uint32_t prefix_crc[MAX_MEASURED_PREFIXES] = {};  // for the lengths within the stretch
};

/// Reads the stretch of `entry` (which holds its header whole), with the
/// checksums of its header and of its first `prefix_lengths` bytes.
ReadResult measure_stretch(FILE* archive, const ArchiveEntry& entry, const uint32_t* prefix_lengths,
                           int prefix_count, CopyBuffer& buffer, StretchMeasure* measure);

/// The CRC-32 of the header of `entry` alone.
ReadResult measure_header(FILE* archive, const ArchiveEntry& entry, CopyBuffer& buffer,
                          uint32_t* crc);

/// Whether a stretch so measured holds `picture`, one of the prefixes asked for.
bool measured_holds(const StretchMeasure& measure, const uint32_t* prefix_lengths,
                    int prefix_count, const Picture& picture);

/// What a run needs of an entry before it writes `block` (`block_size`
/// bytes as stored, which fit) after its header.
struct BlockCheck {
  bool holds_block = false;      // the block is there already: read up to its first difference
  uint32_t header_crc = 0;       // when it is not: of the 17-byte header,
  uint32_t after_block_crc = 0;  // and of what follows the block up to the stretch's end,
  uint32_t after_block_length = 0;  // so what it holds after the write needs no reading back
};

ReadResult check_block(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                       uint32_t block_size, CopyBuffer& buffer, BlockCheck* check);

/// The same without reading, for a block that ends where the stretch ends,
/// from what the entry is known to hold and the CRC-32 of the block's pixels:
/// a picture other than the one the block would leave tells it is not there.
/// False when that cannot tell (the same picture: only the bytes can).
bool block_absent_by_checksum(const StretchMeasure& known, uint32_t block_size,
                              uint32_t pixels_crc, BlockCheck* check);

/// The picture an entry so checked holds once the block, whose pixels have
/// the CRC-32 `pixels_crc`, is written.
Picture picture_after_write(const BlockCheck& check, uint32_t block_size, uint32_t pixels_crc);
