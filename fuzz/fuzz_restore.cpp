// Input: an undo file. Restores from it into a small archive and checks that
// the archive ends exactly as an independent reader of the file says: only
// records whose checksums hold, for entries whose name, offset and size still
// match, are written back; nothing else changes.
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "archive/archive_index.h"
#include "fuzz_support.h"
#include "patch/restore_run.h"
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

  // Kept entries only: the record of the other folder is not in the index.
  std::vector<uint8_t> expected = pristine;
  for (const UndoRecord& record : intact_undo_records(undo)) {
    for (size_t e : {size_t{0}, size_t{2}}) {
      const ListRecord& entry = setup.archive.records[e];
      if (entry.name == record.name && entry.offset == record.offset && entry.size == record.size) {
        std::copy(record.saved.begin(), record.saved.end(), expected.begin() + entry.offset);
        break;
      }
    }
  }
  if (after != expected) fuzz_fail("restore wrote something other than the checked records");
  std::remove(setup.undo_path.c_str());
  return 0;
}
