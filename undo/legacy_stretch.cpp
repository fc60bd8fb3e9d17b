/*
 * Runs over stretches of the archive through the caller's buffer, either to checksum them or to
 * compare them with bytes kept in the undo file. The ReadResult tells only whether the reading
 * worked, while the answers go out through pointers. Those are filled in even when a read fails,
 * so a caller must check the result before using them.
 */
#include "undo/legacy_stretch.h"

#include <cstring>
#include <new>

#include "archive/entry_layout.h"
#include "archive/entry_scrambling.h"
#include "durable/crc32.h"
#include "durable/crc32c.h"
#include "durable/zero_bytes.h"
#include "undo/legacy_record.h"

namespace {

// The unit in which file systems lose data.
constexpr size_t LOST_DATA_BLOCK = 4096;
static_assert(CopyBuffer::UNIT % (2 * LOST_DATA_BLOCK) == 0, "halves hold whole blocks");

}  // namespace


ReadResult moved_stretch_checksums(FILE* archive, const ArchiveEntry& entry, uint32_t saved_length,
                                   uint32_t old_stretch, uint8_t old_key, CopyBuffer& buffer,
                                   uint32_t* unscrambled_crc, uint32_t* old_place_crc32c) {
  uint32_t sum = crc32_start(), sum_c = 0;
  uint64_t done = 0;
  // One read serves both sums, so it runs to the longer length and each sum stops at its own.
  uint64_t length = saved_length > old_stretch ? saved_length : old_stretch;
  ReadResult read = read_in_pieces(
      archive, entry.offset, length, buffer, [&](uint8_t* bytes, size_t piece) {
        xor_buffer(bytes, entry.key, static_cast<uint32_t>(piece));
        // The last piece is clipped: with `saved_length` 5000 and 4096 bytes done, only 904 more
        // count. The test also keeps the unsigned subtraction from wrapping.
        if (done < saved_length)
          sum = crc32_continue(sum, bytes, static_cast<size_t>(
                                               saved_length - done < piece ? saved_length - done : piece));
        // XOR undoes itself, so this must follow the first sum: it scrambles the plain bytes
        // again, now with the old place's key.
        xor_buffer(bytes, old_key, static_cast<uint32_t>(piece));
        if (done < old_stretch)
          sum_c = crc32c_continue(sum_c, bytes, static_cast<size_t>(
                                                   old_stretch - done < piece ? old_stretch - done : piece));
        done += piece;
        return true;
      });
  *unscrambled_crc = sum;
  *old_place_crc32c = sum_c;
  return read;
}

ReadResult stretch_checksums(FILE* archive, const ArchiveEntry& entry, CopyBuffer& buffer,
                             uint32_t* crc, uint32_t* crc32c) {
  uint32_t sum = crc32_start(), sum_c = 0;
  ReadResult read = read_in_pieces(archive, entry.offset, changeable_stretch(entry.size), buffer,
                                   [&](const uint8_t* bytes, size_t length) {
                                     sum = crc32_continue(sum, bytes, length);
                                     sum_c = crc32c_continue(sum_c, bytes, length);
                                     return true;
                                   });
  *crc = sum;
  *crc32c = sum_c;
  return read;
}

ReadResult stretch_matches(FILE* ours, uint64_t ours_position, FILE* archive,
                           uint64_t archive_position, uint64_t length, CopyBuffer& buffer,
                           bool* matches) {
  *matches = true;
  const size_t half = buffer.size / 2;
  // A half of at least one block keeps `take` above zero below, so the loop advances. An empty
  // stretch matches without a buffer.
  if ((!buffer || half < LOST_DATA_BLOCK) && length > 0) return ReadResult::Failed;
  uint8_t* mine = buffer.bytes.get();
  uint8_t* theirs = mine + half;
  for (uint64_t done = 0; done < length;) {
    // Pieces end where the undo file's blocks do.
    uint64_t at = ours_position + done;
    // With a half of 8192 and `at` 5000, this takes 7288 bytes and ends at 12288, a block
    // boundary.
    size_t take = half - static_cast<size_t>(at % LOST_DATA_BLOCK);
    if (length - done < take) take = static_cast<size_t>(length - done);
    if (!seek_to(ours, at) || std::fread(mine, 1, take, ours) != take ||
        !seek_to(archive, archive_position + done) || std::fread(theirs, 1, take, archive) != take)
      return ReadResult::Failed;
    for (size_t from = 0; from < take;) {
      size_t block_end = from + (LOST_DATA_BLOCK - static_cast<size_t>((at + from) % LOST_DATA_BLOCK));
      if (block_end > take) block_end = take;
      size_t span = block_end - from;
      // Zeros excuse a block only in `mine`; zeros in the archive against other bytes are a
      // difference.
      if (!all_zero(mine + from, span) && std::memcmp(mine + from, theirs + from, span) != 0) {
        *matches = false;
        return ReadResult::Done;
      }
      from = block_end;
    }
    done += take;
  }
  return ReadResult::Done;
}
