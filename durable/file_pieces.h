#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "archive/stream_position.h"

// Reading a stretch of a file a piece at a time, so memory never follows
// what a file says of its sizes.

/// A reusable piece of memory for copying and checksumming; `bytes` is none
/// when it could not be had.
struct CopyBuffer {
  // A little over 64 KiB: an entry of a 64 KiB block and its header is one
  // piece, not a piece and a few bytes more.
  static constexpr size_t SIZE = 72 * 1024;
  std::unique_ptr<uint8_t[]> bytes;
  explicit operator bool() const { return bytes != nullptr; }
};

/// A buffer of CopyBuffer::SIZE bytes, asked for without throwing: empty
/// when there is no memory for it.
CopyBuffer make_copy_buffer();

enum class ReadResult { Done, Failed };

/// Reads `length` bytes of `file` from `position`, handing each piece to
/// `use(bytes, length)`; Failed when the file gives less or `use` says false.
template <typename Use>
ReadResult read_in_pieces(FILE* file, uint64_t position, uint64_t length, CopyBuffer& buffer,
                          Use use);

/// Whether the `length` bytes of `file` from `position` are `bytes`, read
/// only as far as the first difference.
ReadResult holds_bytes(FILE* file, uint64_t position, const uint8_t* bytes, uint64_t length,
                       CopyBuffer& buffer, bool* same);

template <typename Use>
ReadResult read_in_pieces(FILE* file, uint64_t position, uint64_t length, CopyBuffer& buffer,
                          Use use) {
  for (uint64_t done = 0; done < length;) {
    size_t take = length - done < CopyBuffer::SIZE ? static_cast<size_t>(length - done)
                                                   : CopyBuffer::SIZE;
    if (!read_exactly_at(file, position + done, buffer.bytes.get(), take)) return ReadResult::Failed;
    if (!use(buffer.bytes.get(), take)) return ReadResult::Failed;
    done += take;
  }
  return ReadResult::Done;
}
