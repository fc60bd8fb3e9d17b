/*
 * Writes and takes apart undo files made of consecutive records, as reference code for tests.
 * encode_undo_file writes version 1, a plain run of SAVE records; UndoJournalBuilder writes
 * version 2, where records gather in a group until commit closes it with a checksum over the
 * group. undo_record_spans walks a file in order by record lengths without checking any CRC,
 * whereas checksummed_saves_anywhere trusts no position and accepts a SAVE by its CRC alone. The
 * last two functions combine these to derive other files from a given one.
 */
#include "support/undo_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

void put_le32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_le64(std::vector<uint8_t>& out, uint64_t value) {
  put_le32(out, static_cast<uint32_t>(value));
  put_le32(out, static_cast<uint32_t>(value >> 32));
}

uint32_t le32(const std::vector<uint8_t>& in, size_t at) {
  return uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 |
         uint32_t{in[at + 3]} << 24;
}

uint32_t crc_of(const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(crc32(0, bytes, uInt(length)));
}

// The head takes 17 + n bytes for a name of n: mark, length byte, name, then offset at 5 + n, size
// at 9 + n and saved length at 13 + n. The length byte limits names to 255 bytes. Saved bytes and
// CRC are left to the caller.
void put_save(std::vector<uint8_t>& file, const UndoRecord& record) {
  file.insert(file.end(), {'S', 'A', 'V', 'E'});
  file.push_back(static_cast<uint8_t>(record.name.size()));
  file.insert(file.end(), record.name.begin(), record.name.end());
  put_le32(file, record.offset);
  put_le32(file, record.size);
  put_le32(file, static_cast<uint32_t>(record.saved.size()));
}

int bits(uint32_t mask) {
  int count = 0;
  // Each step clears the lowest set bit, so binary 1011 takes three steps and 0 none.
  for (; mask != 0; mask &= mask - 1) ++count;
  return count;
}

}  // namespace

// The archive must reach from `offset` over the whole saved length; nothing is checked here.
UndoRecord saved_record_of(const std::vector<uint8_t>& archive, const std::string& name,
                           uint32_t offset, uint32_t size) {
  auto begin = archive.begin() + offset;
  return UndoRecord{name, offset, size,
                    std::vector<uint8_t>(begin, begin + reference_saved_length(size))};
}

// Caps the length at 17 + 67108864 = 67108881 bytes, room for 4096 x 4096 pixels of 4 bytes after
// 17 bytes. Smaller entries are saved whole.
uint32_t reference_saved_length(uint32_t size) {
  const uint64_t most = 17 + uint64_t{4096} * 4096 * 4;
  return static_cast<uint32_t>(size < most ? size : most);
}

uint32_t undo_crc(const std::vector<uint8_t>& bytes) { return crc_of(bytes.data(), bytes.size()); }

// Bit-by-bit CRC-32C with the reflected polynomial. Start with 0; the inversions on entry and exit
// let a former result be passed in to continue over more bytes. The text "123456789" gives
// 0xE3069283.
uint32_t reference_crc32c(uint32_t crc, const uint8_t* bytes, size_t length) {
  crc = ~crc;
  for (size_t i = 0; i < length; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0x82F63B78u : crc >> 1;
  }
  return ~crc;
}

std::vector<uint8_t> encode_undo_file(const std::vector<UndoRecord>& records) {
  std::vector<uint8_t> file{'W', 'N', 'P', '-', 'U', 'N', 'D', 'O'};
  put_le32(file, 1);
  for (const UndoRecord& record : records) {
    size_t start = file.size();
    put_save(file, record);
    file.insert(file.end(), record.saved.begin(), record.saved.end());
    put_le32(file, crc_of(file.data() + start, file.size() - start));
  }
  return file;
}

UndoJournalBuilder::UndoJournalBuilder(bool floored)
    : bytes{'W', 'N', 'P', '-', 'U', 'N', 'D', 'O'}, floored_(floored) {
  put_le32(bytes, 2);
  // A new file's floor is where its records start: no commit yet.
  if (floored_) put_floor(12 + 16);
  group_start_ = bytes.size();
}

// FLOR, the floor, the crc32 of the 12 bytes before; in place after the header.
void UndoJournalBuilder::put_floor(uint64_t floor) {
  std::vector<uint8_t> record{'F', 'L', 'O', 'R'};
  put_le64(record, floor);
  put_le32(record, crc_of(record.data(), record.size()));
  // Grows the file only on the first call, from the constructor; later calls overwrite the same 16
  // bytes and move no record.
  if (bytes.size() < 12 + record.size()) bytes.resize(12 + record.size());
  std::copy(record.begin(), record.end(), bytes.begin() + 12);
}

// The group crc runs over each record's head and its crc, not saved bytes.
void UndoJournalBuilder::finish(size_t record_start, size_t head_end) {
  uint32_t crc = crc_of(bytes.data() + record_start, bytes.size() - record_start);
  put_le32(bytes, crc);
  group_bytes_.insert(group_bytes_.end(), bytes.begin() + record_start, bytes.begin() + head_end);
  group_bytes_.insert(group_bytes_.end(), bytes.end() - 4, bytes.end());
}

void UndoJournalBuilder::save(const UndoRecord& record) {
  size_t start = bytes.size();
  put_save(bytes, record);
  // Marks the end of the head, so that finish can leave the saved bytes out of the group.
  size_t head_end = bytes.size();
  bytes.insert(bytes.end(), record.saved.begin(), record.saved.end());
  finish(start, head_end);
  group_saves_ = true;
}

void UndoJournalBuilder::plan(uint32_t targets) {
  size_t start = bytes.size();
  bytes.insert(bytes.end(), {'P', 'L', 'A', 'N'});
  put_le32(bytes, targets);
  finish(start, bytes.size());
}

// `crcs` needs one value for each bit set in `targets`, because readers work out the record's
// length from the mask.
void UndoJournalBuilder::held(uint32_t targets, const std::vector<uint32_t>& crcs) {
  size_t start = bytes.size();
  bytes.insert(bytes.end(), {'H', 'E', 'L', 'D'});
  put_le32(bytes, targets);
  for (uint32_t crc : crcs) put_le32(bytes, crc);
  finish(start, bytes.size());
}

// No group crc runs over the floor, nor over the commit itself.
void UndoJournalBuilder::commit() {
  // The floor becomes the start of the group being closed, so this has to run before group_start_
  // moves on. After two commits it points at the second group.
  if (floored_) put_floor(group_start_);
  size_t start = bytes.size();
  bytes.insert(bytes.end(), {'C', 'O', 'M', 'T'});
  put_le64(bytes, group_start_);
  put_le32(bytes, crc_of(group_bytes_.data(), group_bytes_.size()));
  // 1 when the group holds at least one SAVE, otherwise 0.
  put_le32(bytes, group_saves_ ? 1 : 0);
  put_le32(bytes, crc_of(bytes.data() + start, bytes.size() - start));
  // The next group begins right after this 24-byte record, with nothing gathered yet.
  group_start_ = bytes.size();
  group_bytes_.clear();
  group_saves_ = false;
}

std::vector<UndoRecordSpan> undo_record_spans(const std::vector<uint8_t>& file) {
  std::vector<UndoRecordSpan> spans;
  size_t at = 12;
  // A file of this release keeps its floor before the records.
  if (file.size() >= at + 16 && std::memcmp(file.data() + at, "FLOR", 4) == 0) at += 16;
  // 8 bytes cover the mark and the mask that several kinds need to find their length.
  while (file.size() >= at + 8) {
    UndoRecordSpan span;
    span.kind.assign(file.begin() + at, file.begin() + at + 4);
    span.position = at;
    if (span.kind == "SAVE") {
      size_t n = file[at + 4];
      if (file.size() < at + 17 + n) break;
      span.name.assign(file.begin() + at + 5, file.begin() + at + 5 + n);
      span.data_position = at + 17 + n;
      // Head, saved bytes and CRC: a 34-byte name with 100 saved bytes gives 17 + 34 + 100 + 4 =
      // 155.
      span.size = 17 + n + le32(file, at + 13 + n) + 4;
    } else if (span.kind == "PLAN") {
      span.size = 12;
    } else if (span.kind == "PLAC") {
      span.size = 8 + 8 * size_t(bits(le32(file, at + 4))) + 4;
    } else if (span.kind == "HELD" || span.kind == "ORIG") {
      // One CRC for each set bit: a HELD of all 32 targets takes 8 + 128 + 4 = 140 bytes.
      span.size = 8 + 4 * size_t(bits(le32(file, at + 4))) + 4;
    } else if (span.kind == "COMT") {
      span.size = 24;
    } else {
      break;
    }
    // A record cut off by the file's end stops the walk and is not listed; the spans before it are
    // kept.
    if (file.size() - at < span.size) break;
    spans.push_back(span);
    at += span.size;
  }
  return spans;
}

std::vector<UndoRecord> checksummed_saves_anywhere(const std::vector<uint8_t>& file) {
  std::vector<UndoRecord> records;
  // Tries every byte position, so it also finds saves behind damaged records or inside other data.
  for (size_t at = 0; file.size() >= 17 && at + 17 <= file.size(); ++at) {
    if (std::memcmp(file.data() + at, "SAVE", 4) != 0) continue;
    size_t n = file[at + 4];
    if (file.size() - at < 17 + n) continue;
    uint32_t saved = le32(file, at + 13 + n);
    size_t data = at + 17 + n;
    // Compared in 64 bits, so a huge length field cannot wrap and pass.
    if (file.size() - data < uint64_t{saved} + 4) continue;
    if (crc_of(file.data() + at, data + saved - at) != le32(file, data + saved)) continue;
    UndoRecord record;
    record.name.assign(file.begin() + at + 5, file.begin() + at + 5 + n);
    record.offset = le32(file, at + 5 + n);
    record.size = le32(file, at + 9 + n);
    record.saved.assign(file.begin() + data, file.begin() + data + saved);
    records.push_back(record);
  }
  return records;
}

std::vector<uint8_t> up_to_first_commit(const std::vector<uint8_t>& file) {
  for (const UndoRecordSpan& span : undo_record_spans(file))
    if (span.kind == "COMT")
      return std::vector<uint8_t>(file.begin(), file.begin() + long(span.position + span.size));
  // Empty when no whole COMT record is reached.
  return {};
}

// Replays the records into a builder without a floor instead of cutting out 16 bytes, because each
// COMT stores its group's position: a first group at 28 moves to 12, and the checksums have to
// follow. ORIG and PLAC records are not carried over.
std::vector<uint8_t> without_floor(const std::vector<uint8_t>& file) {
  UndoJournalBuilder builder;
  std::vector<UndoRecord> saves = checksummed_saves_anywhere(file);
  size_t next_save = 0;
  for (const UndoRecordSpan& span : undo_record_spans(file)) {
    if (span.kind == "SAVE") {
      // Matches saves to spans by order alone, so each SAVE in the walk must have a right CRC and
      // no further valid SAVE may lie inside saved bytes.
      builder.save(saves[next_save++]);
    } else if (span.kind == "PLAN") {
      builder.plan(le32(file, span.position + 4));
    } else if (span.kind == "HELD") {
      uint32_t targets = le32(file, span.position + 4);
      std::vector<uint32_t> crcs;
      for (size_t i = 0; i < size_t(bits(targets)); ++i)
        crcs.push_back(le32(file, span.position + 8 + 4 * i));
      builder.held(targets, crcs);
    } else if (span.kind == "COMT") {
      builder.commit();
    }
  }
  return builder.bytes;
}
