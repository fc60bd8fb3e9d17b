#pragma once

#include <cstdint>
#include <cstdio>
#include "archive/archive_index.h"
#include "durable/file_pieces.h"

// Reading an entry's changeable stretch (see changeable_stretch) a piece at a
// time, so memory never follows an entry's size.


/// Of an entry moved since the records were written, its bytes carried over
/// (whose stretch holds at least `saved_length` and `old_stretch` bytes), in
/// one read: the CRC-32 of its first `saved_length` bytes unscrambled, which
/// its SAVE record's bytes unscrambled give when it holds them, and the
/// CRC-32C of its first `old_stretch` bytes scrambled with `old_key` as they
/// were stored at the old place, which a HELD record of that place kept.
ReadResult moved_stretch_checksums(FILE* archive, const ArchiveEntry& entry, uint32_t saved_length,
                                   uint32_t old_stretch, uint8_t old_key, CopyBuffer& buffer,
                                   uint32_t* unscrambled_crc, uint32_t* old_place_crc32c);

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
