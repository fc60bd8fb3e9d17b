#pragma once

#include <cstdint>
#include <cstdio>
#include "archive/archive_index.h"
#include "durable/file_pieces.h"

// Reading an entry's changeable stretch (see changeable_stretch) a piece at a
// time, so memory never follows an entry's size.


/// The same, and from the same read whether the pixel block starts with the
/// `block_size` bytes of `block`.
ReadResult stretch_crc32c_holding(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                                  uint32_t block_size, CopyBuffer& buffer, uint32_t* crc,
                                  uint32_t* header_crc, bool* holds_block);

/// Both checksums of the stretch in one read: its crc32 (what a SAVE
/// record's checksum is compared with) and its CRC-32C.
ReadResult stretch_checksums(FILE* archive, const ArchiveEntry& entry, CopyBuffer& buffer,
                             uint32_t* crc, uint32_t* crc32c);

/// True when two stretches of `length` bytes hold the same bytes, except
/// where `ours`, read in 4 KiB blocks of its own file, holds a block of zeros:
/// what a file system gives back for data it lost, which tells nothing.
ReadResult stretch_matches(FILE* ours, uint64_t ours_position, FILE* archive,
                           uint64_t archive_position, uint64_t length, CopyBuffer& buffer,
                           bool* matches);
