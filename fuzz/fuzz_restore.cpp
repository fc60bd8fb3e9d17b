// Input: an undo file. Restores from it into a small archive and checks what
// may never happen whatever the file holds: a byte outside the target
// entries changes; a target entry ends holding anything but what it held,
// the bytes of a SAVE record for it whose checksum holds, or, from a file of
// the slot layout, the bytes of a blob of its own target whose checksums
// hold, scrambled over the start of the entry (both found by independent
// readers anywhere in the file); or the undo file changes though it has no
// state to go by.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "archive/archive_index.h"
#include "fuzz/restore_seeds.h"
#include "fuzz_support.h"
#include "runs/restore_run.h"
#include "support/archive_writer.h"
#include "support/files.h"
#include "support/slot_file_writer.h"
#include "support/undo_writer.h"

namespace {

struct Setup {
  BuiltArchive archive = fuzz_restore_archive();
  std::string archive_path = fuzz_folder() + "/rm384a.dat";
  std::string undo_path = fuzz_folder() + "/rm384a.dat.weather-undo";
};

// The restore works in the working directory; libFuzzer's own paths are
// relative to the one it started in.
void restore(void*) {
  std::error_code error;
  std::filesystem::path previous = std::filesystem::current_path(error);
  if (error) fuzz_fail("cannot tell the working folder");
  std::filesystem::current_path(fuzz_folder(), error);
  if (error) fuzz_fail("cannot enter the fuzz folder");
  restore_run();
  std::filesystem::current_path(previous, error);
  if (error) fuzz_fail("cannot leave the fuzz folder");
}

uint32_t version_of(const std::vector<uint8_t>& file) {
  if (file.size() < 12 || std::memcmp(file.data(), "WNP-UNDO", 8) != 0) return 0;
  return uint32_t{file[8]} | uint32_t{file[9]} << 8 | uint32_t{file[10]} << 16 |
         uint32_t{file[11]} << 24;
}

// Whether `entry_now` (the entry's bytes as stored) is `blob` written over
// the start of `pristine_entry`, scrambled with the entry's key.
bool holds_blob(const ListRecord& entry, const uint8_t* entry_now, const uint8_t* pristine_entry,
                const std::vector<uint8_t>& blob) {
  if (blob.size() > entry.size) return false;
  uint8_t key = reference_entry_key(entry.offset);
  for (size_t i = 0; i < blob.size(); ++i)
    if (entry_now[i] != (blob[i] ^ key)) return false;
  return std::equal(entry_now + blob.size(), entry_now + entry.size, pristine_entry + blob.size());
}

// A file with no valid state is never written: an earlier release's may
// only be converted to the slot layout (or removed once all is back), any
// other stays as it was.
void check_undo_file(const std::vector<uint8_t>& before, const std::string& path) {
  if (slot_file_has_valid_slot(before)) return;
  bool exists = file_exists(path);
  std::vector<uint8_t> after = exists ? read_file(path) : std::vector<uint8_t>();
  uint32_t version = version_of(before);
  if (version == 1 || version == 2) {
    if (!exists || after == before) return;
    uint64_t slots_at = 0;
    for (size_t i = 0; i < 8 && after.size() >= 24; ++i) slots_at |= uint64_t{after[12 + i]} << (8 * i);
    bool converted = after.size() >= 24 && std::equal(after.begin(), after.begin() + 24,
                                                      header_bytes(3, slots_at).begin());
    if (!converted) fuzz_fail("restore wrote an earlier release's file other than by converting it");
    return;
  }
  if (!exists || after != before) fuzz_fail("restore changed an undo file that has no valid state");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Setup setup;
  const std::vector<uint8_t>& pristine = setup.archive.bytes;
  write_file(setup.archive_path, pristine);
  std::vector<uint8_t> undo(data, data + size);
  write_file(setup.undo_path, undo);
  capture_fuzzed_stdout(restore, nullptr);
  std::vector<uint8_t> after = read_file(setup.archive_path);
  check_undo_file(undo, setup.undo_path);

  const std::vector<UndoRecord> saves = checksummed_saves_anywhere(undo);
  const std::vector<CheckedBlob> blobs =
      version_of(undo) == 3 ? checked_blobs_anywhere(undo) : std::vector<CheckedBlob>();
  if (after.size() != pristine.size()) fuzz_fail("restore changed the archive's size");
  std::vector<uint8_t> outside = after;
  for (size_t i = 0; i < 2; ++i) {
    const ListRecord& entry = setup.archive.records[FUZZ_RESTORE_ENTRIES[i]];
    auto begin = after.begin() + entry.offset, end = begin + entry.size;
    bool allowed = std::equal(begin, end, pristine.begin() + entry.offset);
    for (const UndoRecord& record : saves)
      allowed = allowed || (record.name == entry.name && record.offset == entry.offset &&
                            record.size == entry.size && record.saved.size() == entry.size &&
                            std::equal(begin, end, record.saved.begin()));
    // A record of the same name taken where the entry was before: an
    // earlier release's file converted with it puts it back over the start
    // of the entry where it is now.
    for (const UndoRecord& record : saves) {
      if (record.name != entry.name || record.saved.size() > entry.size) continue;
      std::vector<uint8_t> unscrambled = record.saved;
      for (uint8_t& byte : unscrambled) byte ^= reference_entry_key(record.offset);
      allowed = allowed || holds_blob(entry, after.data() + entry.offset,
                                      pristine.data() + entry.offset, unscrambled);
    }
    // Wherever the blob was taken from: the entry follows its bytes. But
    // only into its own target's entry.
    for (const CheckedBlob& blob : blobs)
      allowed = allowed || (blob.target == FUZZ_RESTORE_TARGETS[i] &&
                            holds_blob(entry, after.data() + entry.offset,
                                       pristine.data() + entry.offset, blob.bytes));
    if (!allowed) fuzz_fail("restore wrote bytes no checked record or blob holds");
    std::copy(pristine.begin() + entry.offset, pristine.begin() + entry.offset + entry.size,
              outside.begin() + entry.offset);
  }
  if (outside != pristine) fuzz_fail("restore wrote outside the target entries");
  std::remove((fuzz_folder() + "/rm384a.dat.weather-undo.new").c_str());
  std::remove(setup.undo_path.c_str());
  return 0;
}
