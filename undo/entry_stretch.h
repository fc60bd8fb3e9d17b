#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "archive/archive_index.h"
#include "archive/stream_position.h"

// Reading an entry's changeable stretch (see changeable_stretch) a piece at a
// time, so memory never follows an entry's size.

/// A reusable piece of memory for copying and checksumming; `bytes` is none
/// when it could not be had.
struct CopyBuffer {
  static constexpr size_t SIZE = 64 * 1024;
  std::unique_ptr<uint8_t[]> bytes;
  explicit operator bool() const { return bytes != nullptr; }
};

/// A buffer of CopyBuffer::SIZE bytes, asked for without throwing: empty
/// when there is no memory for it.
CopyBuffer make_copy_buffer();

enum class ReadResult { Done, Failed };

/// The CRC-32C of the entry's stretch, what a HELD record holds, and of its
/// 17-byte header alone.
ReadResult stretch_crc32c(FILE* archive, const ArchiveEntry& entry, CopyBuffer& buffer,
                          uint32_t* crc, uint32_t* header_crc);

/// The same, and from the same read whether the pixel block starts with the
/// `block_size` bytes of `block`.
ReadResult stretch_crc32c_holding(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                                  uint32_t block_size, CopyBuffer& buffer, uint32_t* crc,
                                  uint32_t* header_crc, bool* holds_block);

/// Both checksums of the stretch in one read: its crc32 (what a SAVE
/// record's checksum is compared with) and its CRC-32C.
ReadResult stretch_checksums(FILE* archive, const ArchiveEntry& entry, CopyBuffer& buffer,
                             uint32_t* crc, uint32_t* crc32c);

/// Reads `length` bytes of `file` from `position`, handing each piece to
/// `use(bytes, length)`; Failed when the file gives less or `use` says false.
template <typename Use>
ReadResult read_in_pieces(FILE* file, uint64_t position, uint64_t length, CopyBuffer& buffer,
                          Use use);

/// Whether the `length` bytes of `file` from `position` are `bytes`, read
/// only as far as the first difference.
ReadResult holds_bytes(FILE* file, uint64_t position, const uint8_t* bytes, uint64_t length,
                       CopyBuffer& buffer, bool* same);

/// True when two stretches of `length` bytes hold the same bytes, except
/// where `ours`, read in 4 KiB blocks of its own file, holds a block of zeros:
/// what a file system gives back for data it lost, which tells nothing.
ReadResult stretch_matches(FILE* ours, uint64_t ours_position, FILE* archive,
                           uint64_t archive_position, uint64_t length, CopyBuffer& buffer,
                           bool* matches);

template <typename Use>
ReadResult read_in_pieces(FILE* file, uint64_t position, uint64_t length, CopyBuffer& buffer,
                          Use use) {
  if (!seek_to(file, position)) return ReadResult::Failed;
  for (uint64_t done = 0; done < length;) {
    size_t take = length - done < CopyBuffer::SIZE ? static_cast<size_t>(length - done)
                                                   : CopyBuffer::SIZE;
    if (std::fread(buffer.bytes.get(), 1, take, file) != take) return ReadResult::Failed;
    if (!use(buffer.bytes.get(), take)) return ReadResult::Failed;
    done += take;
  }
  return ReadResult::Done;
}
