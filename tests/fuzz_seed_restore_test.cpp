#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fuzz/restore_seeds.h"
#include "program_checks.h"
#include "support/archive_writer.h"
#include "support/files.h"

// fuzz_restore's slot layout seeds restored by the program into the fuzz
// archive: each seed writes back exactly the blobs it is made for, so the
// fuzzer starts from inputs that reach the writes, and the oracle's
// acceptance of blobs is exercised by real restores.

namespace {

TEST(FuzzRestoreSeeds, EachSeedWritesBackTheBlobsItIsMadeFor) {
  const BuiltArchive archive = fuzz_restore_archive();
  size_t writing_seeds = 0;
  for (const RestoreSeed& seed : slot_file_seeds(archive)) {
    SCOPED_TRACE(seed.name);
    TempFolder folder;
    write_file(folder / "rm384a.dat", archive.bytes);
    write_file(folder / UNDO_FILE, seed.bytes);
    ProgramRun run = run_program({BASE_PROGRAM, "--restore"}, folder.path);
    ASSERT_TRUE(run.started) << run.err;

    std::vector<uint8_t> expected = archive.bytes;
    for (const auto& write : seed.writes) {
      ASSERT_LE(write.second.size(), archive.records[write.first].size);
      store_in_entry(expected, archive.records[write.first], 0, write.second);
      writing_seeds += write.second != entry_data(archive.bytes, archive.records[write.first]);
    }
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected) << run.out;
  }
  EXPECT_GT(writing_seeds, 0u) << "a seed reaches the writes";
}

}  // namespace
