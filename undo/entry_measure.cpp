#include "undo/entry_measure.h"

#include <algorithm>
#include <utility>
#include <cstring>

#include "archive/entry_layout.h"
#include "durable/crc32.h"

ReadResult measure_stretch(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                           uint32_t block_size, const uint32_t* prefix_lengths, int prefix_count,
                           CopyBuffer& buffer, StretchMeasure* measure) {
  *measure = StretchMeasure{};
  const uint64_t stretch = changeable_stretch(entry.size);
  const uint64_t block_end = uint64_t{PIXEL_BLOCK_OFFSET} + block_size;
  measure->length = static_cast<uint32_t>(stretch);
  // Where a checksum is taken: the header's end, the block's, each prefix.
  uint64_t cuts[2 + MAX_MEASURED_PREFIXES];
  int cut_count = 0;
  cuts[cut_count++] = PIXEL_BLOCK_OFFSET;
  if (block_end < stretch) cuts[cut_count++] = block_end;
  for (int i = 0; i < prefix_count && i < MAX_MEASURED_PREFIXES; ++i)
    if (prefix_lengths[i] != 0 && prefix_lengths[i] <= stretch) cuts[cut_count++] = prefix_lengths[i];
  for (int i = 1; i < cut_count; ++i)  // a few: in order by insertion
    for (int j = i; j > 0 && cuts[j - 1] > cuts[j]; --j) std::swap(cuts[j - 1], cuts[j]);

  uint32_t whole = crc32_start(), after = crc32_start();
  bool same = block_end <= stretch;  // a block never reaches past it
  uint64_t done = 0;
  int next_cut = 0;
  ReadResult read = read_in_pieces(
      archive, entry.offset, stretch, buffer, [&](uint8_t* bytes, size_t length) {
        uint64_t from = std::max<uint64_t>(done, PIXEL_BLOCK_OFFSET);
        uint64_t to = std::min<uint64_t>(done + length, block_end);
        if (same && from < to)
          same = std::memcmp(bytes + (from - done), block + (from - PIXEL_BLOCK_OFFSET),
                             static_cast<size_t>(to - from)) == 0;
        xor_buffer(bytes, entry.key, static_cast<uint32_t>(length));
        for (uint64_t at = done; at < done + length;) {
          while (next_cut < cut_count && cuts[next_cut] <= at) ++next_cut;
          uint64_t end = next_cut < cut_count ? std::min<uint64_t>(cuts[next_cut], done + length)
                                              : done + length;
          const uint8_t* piece = bytes + (at - done);
          size_t piece_length = static_cast<size_t>(end - at);
          whole = crc32_continue(whole, piece, piece_length);
          if (at >= block_end) after = crc32_continue(after, piece, piece_length);
          if (end == PIXEL_BLOCK_OFFSET) measure->header_crc = whole;
          for (int i = 0; i < prefix_count && i < MAX_MEASURED_PREFIXES; ++i)
            if (prefix_lengths[i] == end) measure->prefix_crc[i] = whole;
          at = end;
        }
        done += length;
        return true;
      });
  measure->whole_crc = whole;
  measure->after_block_crc = after;
  measure->holds_block = same;
  return read;
}

bool measured_holds(const StretchMeasure& measure, const uint32_t* prefix_lengths,
                    int prefix_count, const Picture& picture) {
  if (picture.length == 0 || picture.length > measure.length) return false;
  if (picture.length == measure.length) return measure.whole_crc == picture.crc;
  for (int i = 0; i < prefix_count && i < MAX_MEASURED_PREFIXES; ++i)
    if (prefix_lengths[i] == picture.length) return measure.prefix_crc[i] == picture.crc;
  return false;
}
