#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"

namespace {

const std::string BASE_PROGRAM = PATCHER_BASE_PROGRAM;
const std::string VARIANT_PROGRAM = PATCHER_VARIANT_PROGRAM;

// The archive a full run must leave: every target but number 11 carries its
// source's pixels after its 17 header bytes; nothing else differs.
std::vector<uint8_t> expected_after_full_run(const SampleFolder& sample) {
  std::vector<uint8_t> bytes = sample.archive.bytes;
  for (size_t t = 0; t < sample.targets.size(); ++t)
    if (sample.targets[t].target_name != SKIPPED_TARGET)
      store_in_entry(bytes, sample.records[t], 17, bgra_block(sample.pictures[t]));
  return bytes;
}

void expect_full_run(const std::string& program, const std::string& suffix) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, suffix);
  ProgramRun run = run_program({program}, folder.path);
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, expected_run_output(suffix, "OK\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected_after_full_run(sample));
}

TEST(PatchProgram, BaseBuildPatchesEveryTarget) { expect_full_run(BASE_PROGRAM, ""); }
TEST(PatchProgram, VariantBuildPatchesEveryTargetFromItsOwnSources) {
  expect_full_run(VARIANT_PROGRAM, "en");
}

TEST(PatchProgram, PatchedEntriesReadBackAsHeaderThenPixelsThenTheRest) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  ASSERT_EQ(run_program({BASE_PROGRAM}, folder.path).exit_status, 0);
  auto index = load_archive_index((folder / "rm384a.dat").c_str());
  ASSERT_TRUE(index);
  for (size_t t = 0; t < sample.targets.size(); ++t) {
    const std::string& name = sample.targets[t].target_name;
    std::vector<uint8_t> stored = entry_data(sample.archive.bytes, sample.records[t]);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data = find_and_read_entry(index.get(), name.c_str(), &size);
    ASSERT_TRUE(data) << name;
    ASSERT_EQ(size, stored.size()) << name;
    std::vector<uint8_t> expected = stored;
    if (name != SKIPPED_TARGET) {
      std::vector<uint8_t> block = bgra_block(sample.pictures[t]);
      std::copy(block.begin(), block.end(), expected.begin() + 17);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.get())) << name;
  }
}

TEST(PatchProgram, VariantBuildLooksOnlyForItsOwnSources) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  ProgramRun run = run_program({VARIANT_PROGRAM}, folder.path);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, expected_run_output("en", "input file '{source}' not found\n"));
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

TEST(PatchProgram, FolderWithoutArchive) {
  TempFolder folder;
  for (const std::string& program : {BASE_PROGRAM, VARIANT_PROGRAM}) {
    ProgramRun run = run_program({program}, folder.path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "Opening rm384a.dat ... Could not load data file.\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(PatchProgram, ArchiveWithoutTargets) {
  TempFolder folder;
  std::vector<uint8_t> archive =
      build_archive({{"data/effect/weatherName000.cv2", cv2_entry_data(40, 1)},
                     {"data/infoeffect/weatherName000.png", cv2_entry_data(40, 2)}}).bytes;
  write_file(folder / "rm384a.dat", archive);
  write_sample_folder(folder / "unused", "");
  ProgramRun run = run_program({BASE_PROGRAM}, folder.path);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, expected_run_output("", "not found in datfile\n"));
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
}

TEST(PatchProgram, ArchiveThatCannotBeOpenedForUpdate) {
#if defined(_WIN32)
  GTEST_SKIP() << "not checked under Wine: CI runs it as root, whose writes a read-only "
                  "file does not stop";
#else
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<std::string> command{BASE_PROGRAM};
  if (geteuid() == 0) {
    // Permission bits do not stop root: run as an unprivileged user.
    if (!file_exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs setpriv to drop root";
    command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", BASE_PROGRAM};
    chmod(folder.path.c_str(), 0755);
  }
  chmod((folder / "rm384a.dat").c_str(), 0444);
  ProgramRun run = run_program(command, folder.path);
  if (run.out.empty() && !run.err.empty()) GTEST_SKIP() << "could not drop privileges: " << run.err;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Opening rm384a.dat ... Could not open data file for writing.\n");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
#endif
}

#if !defined(_WIN32)
// Found by fuzzing: libpng sized and zeroed a buffer by the announced length
// of an ancillary chunk, nearly 2 GiB for this 60-byte file.
TEST(PatchProgram, SourceClaimingAHugeChunkDoesNotTakeItsMemory) {
  TempFolder folder;
  PngPicture picture = make_picture(4, 3);
  std::vector<uint8_t> source = encode_png(picture);
  ChunkPlace ihdr;
  ASSERT_TRUE(find_chunk(source, "IHDR", &ihdr));
  source.resize(ihdr.start + 12 + ihdr.length);
  const uint8_t huge_splt[] = {0x73, 0x50, 0x4C, 0x54, 's', 'P', 'L', 'T', 'A', 0, 0, 0};
  source.insert(source.end(), std::begin(huge_splt), std::end(huge_splt));
  std::vector<uint8_t> archive =
      build_archive({{"data/infoeffect/weatherName000.cv2", cv2_entry_data(48, 1)}}).bytes;
  write_file(folder / "rm384a.dat", archive);
  write_file(folder / "weather/weatherName000.png", source);
  ProgramRun run = run_program({BASE_PROGRAM}, folder.path);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("  data/infoeffect/weatherName000.cv2 ... read fail? 4\n"), std::string::npos);
  EXPECT_EQ(run.err, "libpng error: Read error.\n");
  EXPECT_LT(run.max_rss_kib, 256 * 1024) << "the announced chunk length was allocated";
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
}
#endif

// The address-space cap needs a plain build on a POSIX system.
#if !defined(PATCHER_SANITIZED) && !defined(_WIN32)
TEST(PatchProgram, NoStorageForThePixelsFailsOnlyThatTarget) {
  TempFolder folder;
  PngPicture largest = make_picture(4096, 4096);
  largest.compression_level = 1;
  std::vector<uint8_t> archive =
      build_archive({{"data/infoeffect/weatherName000.cv2", cv2_entry_data(4096 * 4096 * 4, 1)}}).bytes;
  write_file(folder / "rm384a.dat", archive);
  write_file(folder / "weather/weatherName000.png", encode_png(largest));
  ProgramRun run = run_program({BASE_PROGRAM}, folder.path, 48ull << 20);
  EXPECT_EQ(run.exit_status, 0);
  std::string expected = "Opening rm384a.dat ... OK\nInserting images:\n"
                         "  data/infoeffect/weatherName000.cv2 ... out of memory\n";
  EXPECT_EQ(run.out.substr(0, expected.size()), expected);
  EXPECT_NE(run.out.find("  data/infoeffect/weatherName001.cv2 ... not found in datfile\n"), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.size() - 5), "Done\n");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
}
#endif

}  // namespace
