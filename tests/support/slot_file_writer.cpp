/*
 * Encodes undo files of the slot layout byte by byte and checks such files, so tests can compare
 * against a second implementation. encode_slot_file fills in the blob details of the targets, then
 * writes the header, two slots and the blobs; slot_file_blob_position predicts where each blob
 * lands and has to agree with what is written. The searching half works from bytes alone:
 * checked_blobs_anywhere ignores header and slots, while slot_file_has_valid_slot looks at nothing
 * but those. Numbers are little-endian and the checksums are zlib's CRC-32.
 */
#include "support/slot_file_writer.h"

#include <zlib.h>

#include <cstring>

namespace {

constexpr size_t SLOT_BYTES = 4096;
constexpr size_t TARGETS = 32;
constexpr size_t HISTORY = 8;
// "BLOB", four 32-bit fields and the CRC-32 of those 20 bytes.
constexpr size_t BLOB_HEAD_BYTES = 24;

void put_le32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void put_le64(std::vector<uint8_t>& out, uint64_t value) {
  put_le32(out, static_cast<uint32_t>(value));
  put_le32(out, static_cast<uint32_t>(value >> 32));
}

void put_text(std::vector<uint8_t>& out, const char* text) {
  out.insert(out.end(), text, text + std::strlen(text));
}

uint32_t le32(const std::vector<uint8_t>& in, uint64_t at) {
  return uint32_t{in[at]} | uint32_t{in[at + 1]} << 8 | uint32_t{in[at + 2]} << 16 |
         uint32_t{in[at + 3]} << 24;
}

uint64_t le64(const std::vector<uint8_t>& in, uint64_t at) {
  return uint64_t{le32(in, at)} | uint64_t{le32(in, at + 4)} << 32;
}

uint32_t crc_of(const uint8_t* bytes, size_t length) {
  return static_cast<uint32_t>(crc32(0, bytes, uInt(length)));
}

// Appends the CRC-32 of out[from ..].
void put_crc_since(std::vector<uint8_t>& out, size_t from) {
  put_le32(out, crc_of(out.data() + from, out.size() - from));
}

// One record takes 100 bytes: 36 of fixed fields, with status at 8 and blob at 12, then 8 history
// pairs of 8 bytes. slot_is_valid steps by the same figures, so both must change together.
void put_record(std::vector<uint8_t>& out, const SlotFileTarget& target) {
  put_le32(out, target.offset);
  put_le32(out, target.size);
  out.push_back(target.status);
  // Padding that brings the blob position to offset 12 of the record.
  out.insert(out.end(), 3, 0);
  put_le64(out, target.blob);
  put_le32(out, target.original_length);
  put_le32(out, target.original_crc);
  put_le32(out, target.holds_length);
  put_le32(out, target.holds_crc);
  // Missing pairs are written as zeros to keep the record length fixed; pairs past the eighth are
  // dropped.
  for (size_t i = 0; i < HISTORY; ++i) {
    bool given = i < target.earlier.size();
    put_le32(out, given ? target.earlier[i].first : 0);
    put_le32(out, given ? target.earlier[i].second : 0);
  }
}

void put_slot(std::vector<uint8_t>& out, uint32_t sequence, uint64_t blobs_end,
              const std::vector<SlotFileTarget>& targets, bool valid) {
  size_t start = out.size();
  put_text(out, "WNP-SLOT");
  put_le32(out, sequence);
  put_le32(out, static_cast<uint32_t>(TARGETS));
  put_le64(out, blobs_end);
  for (const SlotFileTarget& target : targets) put_record(out, target);
  // The 24 bytes of slot head and 32 records of 100 bytes make 3224; zeros fill up to 4092 and the
  // CRC-32 takes the last 4 bytes.
  out.resize(start + SLOT_BYTES - 4, 0);
  put_crc_since(out, start);
  // Flipping one bit of the stored CRC-32 is enough to make the slot fail while its contents stay
  // readable.
  if (!valid) out.back() ^= 0x01;
}

}  // namespace

// Adds up the head, data and 4-byte data CRC of the blobs before `index`. The first lies at 24 +
// 8192 = 8216; if it holds 10 bytes, the second lies at 8254. An index at or past the count gives
// the end of the file.
uint64_t slot_file_blob_position(const std::vector<SlotFileBlob>& blobs, size_t index) {
  uint64_t position = SLOT_FILE_SLOTS_AT + 2 * SLOT_BYTES;
  for (size_t i = 0; i < index && i < blobs.size(); ++i)
    position += BLOB_HEAD_BYTES + uint64_t{blobs[i].bytes.size()} + 4;
  return position;
}

std::vector<uint8_t> encode_slot_file(const std::vector<SlotFileBlob>& blobs,
                                      std::vector<SlotFileTarget> targets, uint32_t sequence_a,
                                      uint32_t sequence_b, bool b_valid) {
  // Cuts or pads to exactly 32 records, since the slot's padding and CRC position count on that
  // number.
  targets.resize(TARGETS);
  for (SlotFileTarget& target : targets) {
    // Without a usable index the caller's own blob, length and CRC stay, which lets a test write
    // values that match no blob.
    if (target.blob_index < 0 || size_t(target.blob_index) >= blobs.size()) continue;
    const std::vector<uint8_t>& bytes = blobs[size_t(target.blob_index)].bytes;
    target.blob = slot_file_blob_position(blobs, size_t(target.blob_index));
    target.original_length = static_cast<uint32_t>(bytes.size());
    target.original_crc = crc_of(bytes.data(), bytes.size());
  }
  uint64_t blobs_end = slot_file_blob_position(blobs, blobs.size());

  std::vector<uint8_t> file = header_bytes(3, SLOT_FILE_SLOTS_AT);
  put_slot(file, sequence_a, blobs_end, targets, true);
  put_slot(file, sequence_b, blobs_end, targets, b_valid);
  for (const SlotFileBlob& blob : blobs) {
    size_t start = file.size();
    put_text(file, "BLOB");
    put_le32(file, blob.target);
    put_le32(file, blob.offset);
    put_le32(file, blob.size);
    put_le32(file, static_cast<uint32_t>(blob.bytes.size()));
    // Closes the head with its own CRC, so the length in it can be checked before the data is
    // read.
    put_crc_since(file, start);
    file.insert(file.end(), blob.bytes.begin(), blob.bytes.end());
    put_le32(file, crc_of(blob.bytes.data(), blob.bytes.size()));
  }
  return file;
}

std::vector<uint8_t> header_bytes(uint32_t version, uint64_t slots_at) {
  std::vector<uint8_t> header;
  put_text(header, "WNP-UNDO");
  put_le32(header, version);
  put_le64(header, slots_at);
  put_crc_since(header, 0);
  return header;
}

std::vector<CheckedBlob> checked_blobs_anywhere(const std::vector<uint8_t>& file) {
  std::vector<CheckedBlob> found;
  uint64_t size = file.size();
  // Advances one byte at a time, even after a hit, so that overlapping blobs are found. `at` stays
  // within the file, so the subtraction cannot wrap.
  for (uint64_t at = 0; size - at >= BLOB_HEAD_BYTES + 4; ++at) {
    if (std::memcmp(file.data() + at, "BLOB", 4) != 0) continue;
    if (le32(file, at + 20) != crc_of(file.data() + at, 20)) continue;
    uint64_t length = le32(file, at + 16);
    // The length is 64 bits wide here, so adding 4 cannot overflow even for 0xFFFFFFFF.
    if (length + 4 > size - at - BLOB_HEAD_BYTES) continue;
    const uint8_t* data = file.data() + at + BLOB_HEAD_BYTES;
    if (le32(file, at + BLOB_HEAD_BYTES + length) != crc_of(data, size_t(length))) continue;
    found.push_back(CheckedBlob{at, le32(file, at + 4), le32(file, at + 8), le32(file, at + 12),
                                std::vector<uint8_t>(data, data + length)});
  }
  return found;
}

namespace {

// Tests bounds first, then mark and CRC-32, and only then reads the fields. `first_blob` is the
// place just after both slots.
bool slot_is_valid(const std::vector<uint8_t>& file, uint64_t at, uint64_t first_blob) {
  if (at > file.size() || file.size() - at < SLOT_BYTES) return false;
  if (std::memcmp(file.data() + at, "WNP-SLOT", 8) != 0) return false;
  if (le32(file, at + SLOT_BYTES - 4) != crc_of(file.data() + at, SLOT_BYTES - 4)) return false;
  if (le32(file, at + 12) != TARGETS) return false;
  uint64_t blobs_end = le64(file, at + 16);
  for (size_t t = 0; t < TARGETS; ++t) {
    uint64_t record = at + 24 + 100 * t;
    if (file[record + 8] > 2) return false;
    uint64_t blob = le64(file, record + 12);
    // Position 0 means no blob. Only the start is compared with blobs_end, and a start equal to it
    // passes.
    if (blob != 0 && (blob < first_blob || blob > blobs_end)) return false;
  }
  return true;
}

}  // namespace

bool slot_file_has_valid_slot(const std::vector<uint8_t>& file) {
  if (file.size() < 24 || std::memcmp(file.data(), "WNP-UNDO", 8) != 0 || le32(file, 8) != 3 ||
      le32(file, 20) != crc_of(file.data(), 20))
    return false;
  uint64_t slots_at = le64(file, 12);
  // Slots may not overlap the 24 header bytes, and the upper bound keeps the sums below from
  // wrapping.
  if (slots_at < 24 || slots_at > UINT64_MAX - 2 * SLOT_BYTES) return false;
  return slot_is_valid(file, slots_at, slots_at + 2 * SLOT_BYTES) ||
         slot_is_valid(file, slots_at + SLOT_BYTES, slots_at + 2 * SLOT_BYTES);
}
