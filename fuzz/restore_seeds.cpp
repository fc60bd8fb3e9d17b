#include "fuzz/restore_seeds.h"

#include <zlib.h>

#include <algorithm>

#include "support/slot_file_writer.h"

namespace {

std::vector<uint8_t> pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> bytes(length);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + 13 * i);
  return bytes;
}

uint32_t crc_of(const std::vector<uint8_t>& bytes) {
  return static_cast<uint32_t>(crc32(0, bytes.data(), uInt(bytes.size())));
}

// Slot A of a file whose targets are `a`, slot B of one whose targets are
// `b`: the blobs lie at the same places in both, so the halves fit.
std::vector<uint8_t> two_states(const std::vector<SlotFileBlob>& blobs,
                                const std::vector<SlotFileTarget>& a, uint32_t sequence_a,
                                const std::vector<SlotFileTarget>& b, uint32_t sequence_b,
                                bool b_valid) {
  std::vector<uint8_t> file = encode_slot_file(blobs, a, sequence_a, sequence_b, b_valid);
  std::vector<uint8_t> other = encode_slot_file(blobs, b, sequence_a, sequence_b, b_valid);
  size_t slot_b = SLOT_FILE_SLOTS_AT + 4096;
  std::copy(other.begin() + long(slot_b), other.begin() + long(slot_b + 4096),
            file.begin() + long(slot_b));
  return file;
}

}  // namespace

BuiltArchive fuzz_restore_archive() {
  return build_archive({{"data/infoeffect/weatherName000.cv2", cv2_entry_data(40, 1)},
                        {"data/effect/other.cv2", cv2_entry_data(30, 2)},
                        {"data/infoeffect/weatherNameB001.cv2", cv2_entry_data(25, 3)}});
}

std::vector<RestoreSeed> slot_file_seeds(const BuiltArchive& archive) {
  const ListRecord& first = archive.records[FUZZ_RESTORE_ENTRIES[0]];
  const ListRecord& second = archive.records[FUZZ_RESTORE_ENTRIES[1]];
  const std::vector<uint8_t> first_now = entry_data(archive.bytes, first);
  // The second original is shorter than its entry: the bytes after it stay.
  const std::vector<SlotFileBlob> blobs{
      {FUZZ_RESTORE_TARGETS[0], first.offset, first.size, pattern(first.size, 0x41)},
      {FUZZ_RESTORE_TARGETS[1], second.offset, second.size, pattern(second.size - 12, 0x52)}};
  const auto writes_first = std::make_pair(FUZZ_RESTORE_ENTRIES[0], blobs[0].bytes);
  const auto writes_second = std::make_pair(FUZZ_RESTORE_ENTRIES[1], blobs[1].bytes);

  std::vector<SlotFileTarget> targets(32);
  SlotFileTarget& t0 = targets[FUZZ_RESTORE_TARGETS[0]];
  SlotFileTarget& t18 = targets[FUZZ_RESTORE_TARGETS[1]];
  t0.offset = first.offset;
  t0.size = first.size;
  t0.blob_index = 0;
  t18.offset = second.offset;
  t18.size = second.size;
  t18.blob_index = 1;
  // Target 0 holds ours, by the picture of its bytes now; 18 was being written.
  std::vector<SlotFileTarget> ours = targets;
  ours[0].status = 2;
  ours[0].holds_length = first.size;
  ours[0].holds_crc = crc_of(first_now);
  ours[18].status = 1;
  // Neither is ours: 0 holds its original, 18 the application's bytes.
  std::vector<SlotFileTarget> neither = targets;
  neither[0].blob_index = 2;
  std::vector<SlotFileBlob> with_current = blobs;
  with_current.push_back({FUZZ_RESTORE_TARGETS[0], first.offset, first.size, first_now});

  std::vector<RestoreSeed> seeds;
  const std::vector<uint8_t> valid = encode_slot_file(blobs, ours, 1, 2, true);
  seeds.push_back({"slots-valid.undo", valid, {writes_first, writes_second}});
  seeds.push_back({"slots-none.undo", encode_slot_file(with_current, neither, 1, 2, true),
                   {{FUZZ_RESTORE_ENTRIES[0], first_now}}});
  // B, newer, is torn: A still stands, and says ours.
  seeds.push_back({"slots-torn-b.undo", two_states(blobs, ours, 6, targets, 7, false),
                   {writes_first, writes_second}});
  // No valid slot: every blob whose checksums hold goes back.
  std::vector<uint8_t> both_torn = encode_slot_file(blobs, ours, 1, 2, false);
  both_torn[SLOT_FILE_SLOTS_AT + 4095] ^= 0x01;
  seeds.push_back({"slots-both-torn.undo", both_torn, {writes_first, writes_second}});
  // B at 0 comes after A at 0xFFFFFFFF, and only B says ours.
  seeds.push_back({"slots-wrapped.undo", two_states(blobs, targets, 0xFFFFFFFFu, ours, 0, true),
                   {writes_first, writes_second}});
  // Cut inside the second blob: damage; the first still checks.
  seeds.push_back({"slots-cut-in-blob.undo",
                   std::vector<uint8_t>(valid.begin(), valid.end() - 20), {writes_first}});
  // Target 18's record names a blob past the end of the file: no valid slot.
  std::vector<SlotFileTarget> past_end = ours;
  past_end[18].blob_index = -1;
  past_end[18].blob = slot_file_blob_position(blobs, 2) + 64;
  past_end[18].original_length = uint32_t(blobs[1].bytes.size());
  past_end[18].original_crc = crc_of(blobs[1].bytes);
  seeds.push_back({"slots-blob-past-end.undo",
                   encode_slot_file({blobs[0]}, past_end, 1, 2, true), {writes_first}});
  // A newer release's file: nothing is read, nothing written.
  std::vector<uint8_t> newer = valid;
  std::vector<uint8_t> header = header_bytes(4, SLOT_FILE_SLOTS_AT);
  std::copy(header.begin(), header.end(), newer.begin());
  seeds.push_back({"slots-version4.undo", newer, {}});
  // The first blob's bytes fail their CRC-32: only the second goes back.
  std::vector<uint8_t> bad_blob = valid;
  bad_blob[slot_file_blob_position(blobs, 0) + 24 + 5] ^= 0x10;
  seeds.push_back({"slots-bad-blob-crc.undo", bad_blob, {writes_second}});
  // Target 0's record names target 18's blob: never written into another entry.
  std::vector<SlotFileTarget> foreign = ours;
  foreign[0].blob_index = 1;
  seeds.push_back({"slots-foreign-blob.undo", encode_slot_file(blobs, foreign, 1, 2, true),
                   {writes_second}});
  // Target 0's original is longer than its entry now: no byte goes past the
  // entry, whether a slot names the blob or a salvage finds it.
  std::vector<SlotFileBlob> long_first = blobs;
  long_first[0].bytes = pattern(first.size + 30, 0x63);
  seeds.push_back({"slots-long-original.undo", encode_slot_file(long_first, ours, 1, 2, true),
                   {writes_second}});
  std::vector<uint8_t> long_both_torn = encode_slot_file(long_first, ours, 1, 2, false);
  long_both_torn[SLOT_FILE_SLOTS_AT + 4095] ^= 0x01;
  seeds.push_back({"slots-long-original-both-torn.undo", long_both_torn, {writes_second}});
  return seeds;
}
