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
  // The most a buffer asked for a larger piece gets: an entry of a 1 MiB
  // block and its header.
  static constexpr size_t LARGEST = 1032 * 1024;
  // Sizes are whole 8 KiB blocks, so halves hold whole 4 KiB ones.
  static constexpr size_t UNIT = 8 * 1024;
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  explicit operator bool() const { return bytes != nullptr; }
};

/// A buffer of CopyBuffer::SIZE bytes, asked for without throwing: empty
/// when there is no memory for it.
CopyBuffer make_copy_buffer();

/// A buffer that holds `piece` bytes in one, from SIZE up to LARGEST bytes
/// (whole UNITs): empty when there is no memory for it.
CopyBuffer make_copy_buffer_for(uint64_t piece);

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
  if ((!buffer || buffer.size == 0) && length > 0) return ReadResult::Failed;  // no buffer had
  for (uint64_t done = 0; done < length;) {
    size_t take = length - done < buffer.size ? static_cast<size_t>(length - done) : buffer.size;
    if (!read_exactly_at(file, position + done, buffer.bytes.get(), take)) return ReadResult::Failed;
    if (!use(buffer.bytes.get(), take)) return ReadResult::Failed;
    done += take;
  }
  return ReadResult::Done;
}
