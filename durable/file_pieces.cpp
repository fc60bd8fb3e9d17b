/*
 * Sizes and allocates the buffer that file reads go through, and compares a stretch of a file with
 * bytes in memory, one buffer's worth at a time.
 */
#include "durable/file_pieces.h"

#include <cstring>
#include <new>

namespace {

// Other pictures differ early: the first piece is small.
constexpr uint64_t FIRST_PIECE = 4096;

static_assert(CopyBuffer::SIZE % CopyBuffer::UNIT == 0 &&
                  CopyBuffer::LARGEST % CopyBuffer::UNIT == 0,
              "whole units");

}  // namespace

CopyBuffer make_copy_buffer() { return make_copy_buffer_for(CopyBuffer::SIZE); }

CopyBuffer make_copy_buffer_for(uint64_t piece) {
  if (piece < CopyBuffer::SIZE) piece = CopyBuffer::SIZE;
  if (piece > CopyBuffer::LARGEST) piece = CopyBuffer::LARGEST;
  const uint64_t unit = CopyBuffer::UNIT;
  // Clamped first, so the sum cannot wrap; 73729 bytes round up to ten units, 81920.
  size_t size = static_cast<size_t>((piece + unit - 1) / unit * unit);
  CopyBuffer buffer;
  buffer.bytes.reset(new (std::nothrow) uint8_t[size]);
  if (buffer.bytes) buffer.size = size;
  return buffer;
}

ReadResult holds_bytes(FILE* file, uint64_t position, const uint8_t* bytes, uint64_t length,
                       CopyBuffer& buffer, bool* same) {
  uint64_t done = 0;
  bool equal = true;
  // `done` runs on across both reads below, keeping `bytes` in step with the file.
  auto compare = [&](const uint8_t* piece, size_t piece_length) {
    equal = std::memcmp(piece, bytes + done, piece_length) == 0;
    done += piece_length;
    return equal;
  };
  // Other pictures differ early: a small first piece, then whole ones.
  uint64_t first = length < FIRST_PIECE ? length : FIRST_PIECE;
  ReadResult read = read_in_pieces(file, position, first, buffer, compare);
  if (read == ReadResult::Done && first < length)
    read = read_in_pieces(file, position + first, length - first, buffer, compare);
  *same = equal;
  // A difference also ends the read as Failed, so it is turned back into Done. After a real
  // failure `*same` is still true: look at the result first.
  return equal ? read : ReadResult::Done;
}
