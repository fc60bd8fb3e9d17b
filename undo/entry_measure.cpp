/*
 * Takes CRC-32 sums over an archive entry's unscrambled bytes and uses them to tell which picture
 * the entry holds, or will hold after a block is written. One pass over the stretch fills a
 * StretchMeasure, which is later matched against known pictures. Before a write, a BlockCheck is
 * filled either by reading around the block or, when the block would end the stretch, from a
 * measure already taken. From that check the picture after the write is computed by joining
 * checksums, without reading the entry again.
 */
#include "undo/entry_measure.h"

#include <utility>

#include "archive/entry_layout.h"
#include "durable/crc32.h"

namespace {

// The CRC-32 of `length` bytes at `position`, unscrambled with `key`.
ReadResult unscrambled_crc(FILE* archive, uint64_t position, uint64_t length, uint8_t key,
                           CopyBuffer& buffer, uint32_t* crc) {
  uint32_t sum = crc32_start();
  ReadResult read = read_in_pieces(archive, position, length, buffer, [&](uint8_t* bytes, size_t n) {
    sum = crc32_continue_xored(sum, bytes, n, key);
    return true;
  });
  *crc = sum;
  // After a failed read `*crc` covers only the pieces that arrived, so it counts only when the
  // result is Done.
  return read;
}

}  // namespace

ReadResult measure_stretch(FILE* archive, const ArchiveEntry& entry, const uint32_t* prefix_lengths,
                           int prefix_count, CopyBuffer& buffer, StretchMeasure* measure) {
  *measure = StretchMeasure{};
  const uint64_t stretch = changeable_stretch(entry.size);
  measure->length = static_cast<uint32_t>(stretch);
  // The checksum is taken at each prefix's end, in order.
  uint64_t cuts[MAX_MEASURED_PREFIXES + 1];
  int cut_count = 0;
  if (PIXEL_BLOCK_OFFSET < stretch) cuts[cut_count++] = PIXEL_BLOCK_OFFSET;
  // Zero lengths are unused slots. A prefix as long as the stretch needs no cut, because the last
  // piece ends there anyway.
  for (int i = 0; i < prefix_count && i < MAX_MEASURED_PREFIXES; ++i)
    if (prefix_lengths[i] != 0 && prefix_lengths[i] < stretch) cuts[cut_count++] = prefix_lengths[i];
  for (int i = 1; i < cut_count; ++i)  // a few: in order by insertion
    for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) std::swap(cuts[j - 1], cuts[j]);

  uint32_t whole = crc32_start();
  uint64_t done = 0;
  int next_cut = 0;
  ReadResult read = read_in_pieces(
      archive, entry.offset, stretch, buffer, [&](uint8_t* bytes, size_t length) {
        // Each piece is split at the cuts inside it, so the running checksum can be noted at each
        // one. With cuts at 17 and 100 and a single piece of 250 bytes, the sum runs over 0-17,
        // 17-100 and 100-250. The loop before it skips cuts already reached, duplicates included.
        for (uint64_t at = done; at < done + length;) {
          while (next_cut < cut_count && cuts[next_cut] <= at) ++next_cut;
          uint64_t end = next_cut < cut_count && cuts[next_cut] < done + length ? cuts[next_cut]
                                                                                : done + length;
          whole = crc32_continue_xored(whole, bytes + (at - done), static_cast<size_t>(end - at),
                                       entry.key);
          if (end == PIXEL_BLOCK_OFFSET) measure->header_crc = whole;
          // Goes through all the prefixes, since several may share one length and each needs its
          // own slot filled.
          for (int i = 0; i < prefix_count && i < MAX_MEASURED_PREFIXES; ++i)
            if (prefix_lengths[i] == end) measure->prefix_crc[i] = whole;
          at = end;
        }
        done += length;
        return true;
      });
  measure->whole_crc = whole;
  if (stretch == PIXEL_BLOCK_OFFSET) measure->header_crc = whole;
  return read;
}

ReadResult measure_header(FILE* archive, const ArchiveEntry& entry, CopyBuffer& buffer,
                          uint32_t* crc) {
  return unscrambled_crc(archive, entry.offset, PIXEL_BLOCK_OFFSET, entry.key, buffer, crc);
}

bool measured_holds(const StretchMeasure& measure, const uint32_t* prefix_lengths,
                    int prefix_count, const Picture& picture) {
  if (picture.length == 0 || picture.length > measure.length) return false;
  if (picture.length == measure.length) return measure.whole_crc == picture.crc;
  // `prefix_lengths` must be the array the measure was taken with, in the same order: index i
  // pairs a length with its checksum.
  for (int i = 0; i < prefix_count && i < MAX_MEASURED_PREFIXES; ++i)
    if (prefix_lengths[i] == picture.length) return measure.prefix_crc[i] == picture.crc;
  return false;
}

ReadResult check_block(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                       uint32_t block_size, CopyBuffer& buffer, BlockCheck* check) {
  *check = BlockCheck{};
  const uint64_t block_end = uint64_t{PIXEL_BLOCK_OFFSET} + block_size;
  const uint64_t stretch = changeable_stretch(entry.size);
  if (block_end > stretch) return ReadResult::Failed;  // never fits: the decoder refuses it
  // The block is compared as stored, still scrambled, while the checksums below are of unscrambled
  // bytes.
  if (holds_bytes(archive, uint64_t{entry.offset} + PIXEL_BLOCK_OFFSET, block, block_size, buffer,
                  &check->holds_block) != ReadResult::Done)
    return ReadResult::Failed;
  if (check->holds_block) return ReadResult::Done;
  check->after_block_length = static_cast<uint32_t>(stretch - block_end);
  if (measure_header(archive, entry, buffer, &check->header_crc) != ReadResult::Done)
    return ReadResult::Failed;
  return unscrambled_crc(archive, entry.offset + block_end, check->after_block_length, entry.key,
                         buffer, &check->after_block_crc);
}

bool block_absent_by_checksum(const StretchMeasure& known, uint32_t block_size,
                              uint32_t pixels_crc, BlockCheck* check) {
  // Only here is nothing left after the block, so its checksum is that of no bytes.
  if (uint64_t{PIXEL_BLOCK_OFFSET} + block_size != known.length) return false;
  *check = BlockCheck{false, known.header_crc, crc32_start(), 0};
  return !(picture_after_write(*check, block_size, pixels_crc) ==
           Picture{known.length, known.whole_crc});
}

Picture picture_after_write(const BlockCheck& check, uint32_t block_size, uint32_t pixels_crc) {
  // For a 17-byte header, a 100-byte block and 33 bytes after it, the joins cover 117 bytes, then
  // 150. `pixels_crc` must be of the unscrambled pixels, like the other two.
  uint32_t through_block = crc32_join(check.header_crc, pixels_crc, block_size);
  return Picture{PIXEL_BLOCK_OFFSET + block_size + check.after_block_length,
                 crc32_join(through_block, check.after_block_crc, check.after_block_length)};
}
