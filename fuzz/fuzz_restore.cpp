// Input: an undo file. Restores from it into a small archive and checks what
// may never happen whatever the file holds: a byte outside the target
// entries changes, or a target entry ends holding anything but what it held
// or the bytes of a SAVE record for it whose checksum holds (found by an
// independent reader anywhere in the file).
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "archive/archive_index.h"
#include "fuzz_support.h"
#include "runs/restore_run.h"
#include "support/archive_writer.h"
#include "support/files.h"
#include "support/undo_writer.h"

namespace {

struct Setup {
  BuiltArchive archive = build_archive({{"data/infoeffect/weatherName000.cv2", cv2_entry_data(40, 1)},
                                        {"data/effect/other.cv2", cv2_entry_data(30, 2)},
                                        {"data/infoeffect/weatherNameB001.cv2", cv2_entry_data(25, 3)}});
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Setup setup;
  const std::vector<uint8_t>& pristine = setup.archive.bytes;
  write_file(setup.archive_path, pristine);
  std::vector<uint8_t> undo(data, data + size);
  write_file(setup.undo_path, undo);
  capture_fuzzed_stdout(restore, nullptr);
  std::vector<uint8_t> after = read_file(setup.archive_path);

  const std::vector<UndoRecord> saves = checksummed_saves_anywhere(undo);
  std::vector<uint8_t> outside = after;
  for (size_t e : {size_t{0}, size_t{2}}) {
    const ListRecord& entry = setup.archive.records[e];
    auto begin = after.begin() + entry.offset, end = begin + entry.size;
    bool allowed = std::equal(begin, end, pristine.begin() + entry.offset);
    for (const UndoRecord& record : saves)
      allowed = allowed || (record.name == entry.name && record.offset == entry.offset &&
                            record.size == entry.size && record.saved.size() == entry.size &&
                            std::equal(begin, end, record.saved.begin()));
    if (!allowed) fuzz_fail("restore wrote bytes no checked record holds");
    std::copy(pristine.begin() + entry.offset, pristine.begin() + entry.offset + entry.size,
              outside.begin() + entry.offset);
  }
  if (outside != pristine) fuzz_fail("restore wrote outside the target entries");
  std::remove((fuzz_folder() + "/rm384a.dat.weather-undo.new").c_str());
  std::remove(setup.undo_path.c_str());
  return 0;
}
