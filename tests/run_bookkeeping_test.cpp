// What a run tells the undo file about the writes it made and the ones it
// could not: a write that failed half way, a run stopped before it recorded
// its pictures, a commit the disk refused, a restore whose file could not be
// removed. Each case ends with the question the user asks: does --restore
// give back what the application made?
#include <gtest/gtest.h>

#if !defined(_WIN32)

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "program_checks.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"
#include "support/slot_file_writer.h"
#include "support/undo_writer.h"

namespace {

const std::string STRACE = "/usr/bin/strace";

// A restore gives back every byte of the sample's archive, and the undo
// file goes.
void expect_whole_restore(const TempFolder& folder, const SampleFolder& sample) {
  ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// `program` with `arguments` under strace, which makes the calls `calls` on
// `path` (a whole path, or empty for any) answer `inject` (strace's own
// words: "error=EIO:when=2", "signal=KILL").
ProgramRun run_injected(const std::string& folder, const std::string& path,
                        const std::string& calls, const std::string& inject,
                        const std::vector<std::string>& arguments = {},
                        const std::string& program = BASE_PROGRAM) {
  // A leak check cannot run under ptrace: a sanitized build would fail at its end.
  std::vector<std::string> argv{STRACE, "-f", "-qq", "-o", "/dev/null", "-E",
                                "ASAN_OPTIONS=detect_leaks=0"};
  if (!path.empty()) argv.insert(argv.end(), {"-P", path});
  argv.insert(argv.end(), {"-e", "trace=" + calls, "-e", "inject=" + calls + ":" + inject, program});
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(argv, folder);
}

const std::string GDB = "/usr/bin/gdb";

// `program` with `arguments`, held by gdb at the first call of `function`
// while `shell` runs (in the folder), then let go.
ProgramRun run_held_at(const std::string& folder, const std::string& function,
                       const std::string& shell, const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> argv{GDB,  "-batch", "-nx", "-ex", "set breakpoint pending on", "-ex",
                                "set environment ASAN_OPTIONS=detect_leaks=0", "-ex",
                                "tbreak " + function, "-ex", "run", "-ex", "shell " + shell, "-ex",
                                "continue", "--args", BASE_PROGRAM};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_program(argv, folder);
}

// The stretch of the sample's entry t in `archive`, as stored.
std::vector<uint8_t> entry_bytes(const std::vector<uint8_t>& archive, const ListRecord& record) {
  return std::vector<uint8_t>(archive.begin() + record.offset,
                              archive.begin() + record.offset + record.size);
}

// The base program in `folder`, no file of it growing past `limit` bytes.
// SIGXFSZ is ignored, as a program that meets the limit sees it: a write
// takes what fits, and the rest fails with EFBIG.
ProgramRun run_with_file_size_limit(const std::string& folder, uint64_t limit) {
  return run_program({"/bin/sh", "-c",
                      "trap '' XFSZ; exec /usr/bin/prlimit --fsize=" + std::to_string(limit) +
                          " '" + BASE_PROGRAM + "'"},
                     folder);
}

// The target whose entry lies furthest into the archive.
size_t last_target_in_archive(const SampleFolder& sample) {
  size_t last = 0;
  for (size_t t = 0; t < sample.records.size(); ++t) {
    if (sample.targets[t].target_name == SKIPPED_TARGET) continue;
    if (sample.records[t].offset > sample.records[last].offset) last = t;
  }
  return last;
}

// A write into the archive that the system cuts short: a file-size limit
// lets 8 bytes of the block through and refuses the rest. The target stays
// the program's, so --restore gives its original back, straight away or
// after another run.
TEST(RunBookkeeping, AWriteCutShortStaysOursUntilItIsRestored) {
  if (!file_exists("/usr/bin/prlimit")) GTEST_SKIP() << "needs prlimit";
  for (bool patch_again_first : {false, true}) {
    SCOPED_TRACE(patch_again_first ? "patched again, then restored" : "restored at once");
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder, BASE_PROGRAM);
    const size_t cut = last_target_in_archive(sample);
    const ListRecord& record = sample.records[cut];
    ASSERT_GT(record.offset, 24u + 2u * 4096u) << "the undo file's slots must lie below the limit";
    // One new picture, so this is the run's only write.
    const PngPicture& shape = sample.pictures[cut];
    write_file(folder / source_path(sample.targets[cut], ""),
               encode_png(make_picture(shape.width, shape.height, 6, 8, 91)));
    const std::vector<uint8_t> before = read_file(folder / "rm384a.dat");
    ProgramRun run = run_with_file_size_limit(folder.path, record.offset + 17 + 8);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find(sample.targets[cut].target_name + " ... write fail\n"), std::string::npos)
        << run.out;
    std::vector<uint8_t> after = read_file(folder / "rm384a.dat");
    ASSERT_FALSE(entry_bytes(after, record) == entry_bytes(before, record))
        << "the limit let nothing through";
    if (patch_again_first) {
      EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    }
    expect_whole_restore(folder, sample);
  }
}

// A first run whose last blob the system takes only in part: a file-size
// limit inside its head, its bytes or its checksum cuts the one write that
// carries them all. That original is not kept, so its picture is not
// written; the next run keeps it and writes it, and a restore gives back
// every byte.
TEST(RunBookkeeping, ABlobTheSystemTookInPartIsNoOriginal) {
  if (!file_exists("/usr/bin/prlimit")) GTEST_SKIP() << "needs prlimit";
  // Where the last blob lies in a first run's undo file.
  TempFolder scout;
  write_sample_folder(scout.path, "");
  run_in(scout, BASE_PROGRAM);
  const std::vector<uint8_t> whole = read_file(scout / UNDO_FILE);
  const std::vector<CheckedBlob> blobs = checked_blobs_anywhere(whole);
  ASSERT_EQ(blobs.size(), 32u);
  const CheckedBlob& last = blobs.back();
  const std::string last_name = weather_targets()[last.target].target_name;
  const uint64_t blob_end = last.position + 24 + last.bytes.size() + 4;
  ASSERT_EQ(blob_end, whole.size());
  const struct {
    const char* where;
    uint64_t limit;
  } cuts[] = {{"in its head", last.position + 10},
              {"in its bytes", last.position + 24 + last.bytes.size() / 2},
              {"in its checksum", blob_end - 2}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.where);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    ASSERT_LT(sample.archive.bytes.size(), cut.limit) << "the archive's writes must pass the limit";
    ProgramRun run = run_with_file_size_limit(folder.path, cut.limit);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(count_of(run.out, ".cv2 ... OK\n"), 31u) << run.out;
    EXPECT_NE(run.out.find(last_name + " ... could not save the original\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    expect_whole_restore(folder, sample);
  }
}

// A call the system breaks off (EINTR) is made again: runs whose every
// other read and write at a place is interrupted leave the archive and the
// undo file as the same runs left alone do.
TEST(RunBookkeeping, InterruptedCallsAreMadeAgain) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  TempFolder folder, twin;
  SampleFolder sample = write_sample_folder(folder.path, "");
  write_sample_folder(twin.path, "");
  for (unsigned seed : {0u, 61u}) {
    SCOPED_TRACE(seed == 0 ? "a first run" : "a run with other pictures");
    if (seed != 0) {
      write_other_pictures(folder.path, sample, "", seed);
      write_other_pictures(twin.path, sample, "", seed);
    }
    // Only the program's own files: the loader reads its libraries so too.
    const std::string calls = "pread64,pwrite64,pwritev";
    ProgramRun run = run_program(
        {STRACE, "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0", "-P",
         folder / "rm384a.dat", "-P", folder / UNDO_FILE, "-P", folder / (UNDO_FILE + std::string(".new")),
         "-e", "trace=" + calls, "-e", "inject=" + calls + ":error=EINTR:when=1+2", BASE_PROGRAM},
        folder.path);
    EXPECT_EQ(run.out, expected_run_output("", "OK\n"));
    run_in(twin, BASE_PROGRAM);
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == read_file(twin / "rm384a.dat"));
    EXPECT_TRUE(read_file(folder / UNDO_FILE) == read_file(twin / UNDO_FILE));
  }
  run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// A run with few descriptors. The sources it opens ahead may take all that
// are left; each decode closes its own before the run opens the undo file,
// and a source not opened ahead is opened at its decode. The run says and
// writes what a run with descriptors to spare does, a missing source as
// missing.
TEST(RunBookkeeping, FewDescriptorsChangeNothingARunSays) {
  if (!file_exists("/usr/bin/prlimit")) GTEST_SKIP() << "needs prlimit";
  TempFolder twin;
  SampleFolder sample = write_sample_folder(twin.path, "");
  std::remove((twin / source_path(sample.targets[0], "")).c_str());
  ProgramRun spare = run_in(twin, BASE_PROGRAM);
  EXPECT_EQ(count_of(spare.out, ".cv2 ... OK\n"), 31u) << spare.out;
  // From too few for the sources ahead to more than all of them need.
  for (int descriptors = 6; descriptors <= 44; descriptors += 2) {
    SCOPED_TRACE(std::to_string(descriptors) + " descriptors");
    TempFolder folder;
    write_sample_folder(folder.path, "");
    std::remove((folder / source_path(sample.targets[0], "")).c_str());
    ProgramRun few = run_program(
        {"/usr/bin/prlimit", "--nofile=" + std::to_string(descriptors), BASE_PROGRAM}, folder.path);
    EXPECT_EQ(few.out, spare.out);
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == read_file(twin / "rm384a.dat"));
    EXPECT_TRUE(read_file(folder / UNDO_FILE) == read_file(twin / UNDO_FILE));
    if (HasFailure()) return;
  }
}

// A run killed at the force of the archive leaves its pictures in the
// system's memory: the next run records them only once it has forced the
// archive itself, also when it has nothing new to write (rule 5).
TEST(RunBookkeeping, WhatAStoppedRunWroteIsRecordedOnlyOnceForced) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  ProgramRun stopped = run_injected(folder.path, folder / "rm384a.dat", "fsync,fdatasync",
                                    "signal=KILL");
  ASSERT_EQ(stopped.exit_status, -1) << stopped.out;
  const std::vector<uint8_t> undo_announced = read_file(folder / UNDO_FILE);
  // The force of the archive fails: nothing may be recorded.
  ProgramRun unforced = run_injected(folder.path, folder / "rm384a.dat", "fsync,fdatasync", "error=EIO");
  EXPECT_EQ(unforced.exit_status, 0);
  EXPECT_NE(unforced.out.find("Could not finish writing rm384a.dat"), std::string::npos)
      << unforced.out;
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo_announced) << "recorded without a force";
  // Forced, it is recorded.
  EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  EXPECT_FALSE(read_file(folder / UNDO_FILE) == undo_announced);
  run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// Pictures a run wrote and never recorded stay known as the program's. A
// run is stopped after writing them; a copy of the archive is taken; the
// next run writes others; the copy comes back. And where the application
// changed an entry that held a picture of ours, that picture stays ours when
// a copy from before the change comes back.
TEST(RunBookkeeping, EveryPictureWrittenStaysKnown) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  {
    SCOPED_TRACE("a stopped run's pictures");
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder, BASE_PROGRAM);
    write_other_pictures(folder.path, sample, "", 51);
    ProgramRun stopped = run_injected(folder.path, folder / "rm384a.dat", "fsync,fdatasync",
                                      "signal=KILL");
    ASSERT_EQ(stopped.exit_status, -1) << stopped.out;
    const std::vector<uint8_t> copy = read_file(folder / "rm384a.dat");
    write_other_pictures(folder.path, sample, "", 52);
    EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    write_file(folder / "rm384a.dat", copy);
    ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  }
  {
    SCOPED_TRACE("a picture the application changed");
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder, BASE_PROGRAM);
    const std::vector<uint8_t> copy = read_file(folder / "rm384a.dat");
    std::vector<uint8_t> changed = copy;
    const size_t t = 7;
    store_in_entry(changed, sample.records[t], 17, std::vector<uint8_t>(40, 0xC7));
    write_file(folder / "rm384a.dat", changed);
    write_other_pictures(folder.path, sample, "", 53);
    EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    write_file(folder / "rm384a.dat", copy);
    ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
    // Its newest original, the application's change, goes back over ours.
    std::vector<uint8_t> expected = sample.archive.bytes;
    std::copy(changed.begin() + sample.records[t].offset,
              changed.begin() + sample.records[t].offset + sample.records[t].size,
              expected.begin() + sample.records[t].offset);
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected);
  }
}

// A slot or a blob's head the system cannot read (EIO) is no torn slot and
// no damage: the run cannot know the state, so it writes nothing and says
// why.
TEST(RunBookkeeping, ASlotThatCannotBeReadStopsTheRun) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  // Every part of the undo file is read at its place (pread64): the header
  // is the first read, slot A the second, slot B the third, the first blob's
  // head the fourth and its stored checksum (with the next blob's head) the
  // fifth.
  for (const char* when : {"2", "3", "4", "5"}) {
    SCOPED_TRACE(std::string("read ") + when);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder, BASE_PROGRAM);
    write_other_pictures(folder.path, sample, "", 54);
    const std::vector<uint8_t> archive = read_file(folder / "rm384a.dat");
    const std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
    ProgramRun run = run_injected(folder.path, folder / UNDO_FILE, "read,pread64",
                                  std::string("error=EIO:when=") + when);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "Opening rm384a.dat ... OK\nCould not read the saved originals in "
                       "rm384a.dat.weather-undo: reading it failed.\n");
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
    EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
  }
}

// The announcement of a later run is written but its force fails: the run
// writes nothing, and its announcement must not become the state, or an
// update of the application afterwards would be taken for a picture of
// ours, written over and lost to the next restore.
TEST(RunBookkeeping, AnAnnouncementTheDiskRefusedDoesNotStand) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  write_other_pictures(folder.path, sample, "", 56);
  ProgramRun refused = run_injected(folder.path, folder / UNDO_FILE, "fsync,fdatasync",
                                    "error=EIO:when=1");
  EXPECT_EQ(refused.out, expected_run_output("", "could not save the original\n")) << refused.out;
  std::vector<uint8_t> updated = read_file(folder / "rm384a.dat");
  const size_t t = 5;
  store_in_entry(updated, sample.records[t], 17, std::vector<uint8_t>(48, 0xA5));
  write_file(folder / "rm384a.dat", updated);
  EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  run_in(folder, BASE_PROGRAM, {"--restore"});
  std::vector<uint8_t> expected = sample.archive.bytes;
  const ListRecord& record = sample.records[t];
  std::copy(updated.begin() + record.offset, updated.begin() + record.offset + record.size,
            expected.begin() + record.offset);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected) << "the update was lost";
}

// The commit of what a later run wrote is refused by the disk: the run says
// so, and the next run records it and goes on.
TEST(RunBookkeeping, ARecordTheDiskRefusedIsSaidAndMadeUpFor) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  write_other_pictures(folder.path, sample, "", 55);
  // The announcement's force is the first, the record's the second.
  ProgramRun run = run_injected(folder.path, folder / UNDO_FILE, "fsync,fdatasync", "error=EIO:when=2");
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(count_of(run.out, ".cv2 ... OK\n"), 32u) << run.out;
  EXPECT_NE(run.out.find("\nCould not record the pictures written in rm384a.dat.weather-undo; the "
                         "next run records them.\nDone\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  ProgramRun check = run_in(folder, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(count_of(check.out, "\n      holds a picture this program wrote\n"), 32u) << check.out;
  run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// An archive whose entries cannot be read (EIO from the first read after
// its index): --check says of each picture what the run then says, and
// neither writes.
TEST(RunBookkeeping, ACheckOfEntriesThatCannotBeReadForetellsTheRun) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  // The header and the file list are read in turn (read), the entries each
  // at its place (pread64, which strace counts apart): every entry's read fails.
  ProgramRun check = run_injected(folder.path, folder / "rm384a.dat", "pread64", "error=EIO",
                                  {"--check"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(count_of(check.out, ".cv2 ... could not save the original\n"), 32u) << check.out;
  EXPECT_NE(check.out.find("\n0 would be written, "), std::string::npos) << check.out;
  ProgramRun run = run_injected(folder.path, folder / "rm384a.dat", "pread64", "error=EIO");
  EXPECT_EQ(run.out, expected_run_output("", "could not save the original\n")) << run.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// A restore that cannot read the entries, or the saved copies, says so of
// each, keeps the undo file as it was and writes nothing.
TEST(RunBookkeeping, ARestoreThatCannotReadSaysWhat) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  struct Case {
    const char* what;
    std::string file;
    std::string from_read;
    const char* line;
    bool announced;  // the restore had its writes announced before the reads failed
  };
  // strace counts each call apart. The archive's header and file list are
  // read in turn (read), its entries each at its place (pread64), from the
  // first on. Every part of the undo file is read at its place: its header,
  // slots and blob checks (the first blob's head, then each blob's checksum
  // with the next blob's head) come before the restore reads a copy.
  const Case cases[] = {
      {"entries", "rm384a.dat", "1", ".cv2 ... not restored: reading it in rm384a.dat failed\n",
       false},
      {"saved copies", UNDO_FILE, std::to_string(3 + 1 + WEATHER_TARGET_COUNT + 1),
       ".cv2 ... not restored: reading its saved copy in rm384a.dat.weather-undo failed\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    write_sample_folder(folder.path, "");
    run_in(folder, BASE_PROGRAM);
    const std::vector<uint8_t> archive = read_file(folder / "rm384a.dat");
    const std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
    ProgramRun restore = run_injected(folder.path, folder / c.file, "pread64",
                                      "error=EIO:when=" + c.from_read + "+", {"--restore"});
    EXPECT_EQ(restore.exit_status, 1);
    EXPECT_EQ(count_of(restore.out, c.line), 32u) << restore.out;
    EXPECT_NE(restore.out.find("\nKept rm384a.dat.weather-undo because 32 pictures were not "
                               "restored.\n"),
              std::string::npos)
        << restore.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
    if (!c.announced) {
      EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
    }
    // Nothing was put back: every entry still holds ours, and a restore
    // that can read puts back every original.
    EXPECT_EQ(count_of(run_in(folder, BASE_PROGRAM, {"--restore"}).out, "... restored\n"), 32u);
  }
}

// An earlier release's file cut short does not prove itself, and a restore
// puts back each saved copy that checks, as that release did. A copy the
// system refuses to read is told as such, not as damage, and is not put
// back: it may be whole on the disk.
TEST(RunBookkeeping, AnEarlierFilesCopyThatCannotBeReadIsNoDamage) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  TempFolder scratch;
  SampleFolder sample = write_sample_folder(scratch.path, "");
  run_in(scratch, BASE_PROGRAM);
  const std::vector<uint8_t> patched = read_file(scratch / "rm384a.dat");
  std::vector<uint8_t> undo = release_1_1_undo_file(sample, patched, true);
  std::vector<UndoRecordSpan> spans = undo_record_spans(undo);
  ASSERT_EQ(spans[5].kind, "SAVE");
  undo.resize(spans[5].data_position + 9);  // inside the sixth saved copy
  const size_t whole_saves = 5;
  auto write_folder = [&](const TempFolder& folder) {
    write_sample_folder(folder.path, "");
    write_file(folder / "rm384a.dat", patched);
    write_file(folder / UNDO_FILE, undo);
  };

  // Where the restore's own reads of the copies start: each copy's last
  // read at its place is the restore's, after every check of the file.
  TempFolder traced;
  write_folder(traced);
  const std::string trace = scratch / "restore.trace";
  run_program({STRACE, "-f", "-qq", "-o", trace, "-E", "ASAN_OPTIONS=detect_leaks=0", "-P",
               traced / UNDO_FILE, "-e", "trace=pread64", BASE_PROGRAM, "--restore"},
              traced.path);
  std::vector<std::string> reads;
  const std::vector<uint8_t> traced_calls = read_file(trace);
  const std::string text(traced_calls.begin(), traced_calls.end());
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (line.find("pread64(") != std::string::npos) reads.push_back(line);
  }
  size_t first_copy_read = reads.size();
  for (size_t s = 0; s < whole_saves; ++s) {
    const std::string place = ", " + std::to_string(spans[s].data_position) + ") = ";
    size_t last = reads.size();
    for (size_t r = 0; r < reads.size(); ++r)
      if (reads[r].find(place) != std::string::npos) last = r;
    ASSERT_LT(last, reads.size()) << "no read of saved copy " << s;
    first_copy_read = std::min(first_copy_read, last);
  }

  TempFolder folder;
  write_folder(folder);
  ProgramRun restore = run_injected(folder.path, folder / UNDO_FILE, "pread64",
                                    "error=EIO:when=" + std::to_string(first_copy_read + 1) + "+",
                                    {"--restore"});
  EXPECT_EQ(restore.exit_status, 1);
  EXPECT_EQ(count_of(restore.out,
                     ".cv2 ... not restored: reading its saved copy in rm384a.dat.weather-undo "
                     "failed\n"),
            whole_saves)
      << restore.out;
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), 0u) << restore.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
}

// A first run whose folder force fails: with EINVAL the file system keeps
// names by its own means and the run goes on; with EIO the new undo file is
// not known to be there, so it goes and nothing is written.
TEST(RunBookkeeping, AFolderForceTheSystemRefused) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  for (const char* error : {"EINVAL", "EIO"}) {
    SCOPED_TRACE(error);
    bool unsupported = std::string(error) == "EINVAL";
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    ProgramRun run = run_injected(folder.path, folder.path, "fsync", std::string("error=") + error);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, expected_run_output("", unsupported ? "OK\n" : "could not save the original\n"));
    EXPECT_EQ(file_exists(folder / UNDO_FILE), unsupported);
    EXPECT_FALSE(file_exists(folder / "rm384a.dat.weather-undo.new"));
    EXPECT_EQ(read_file(folder / "rm384a.dat") == sample.archive.bytes, !unsupported);
    run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  }
}

// A restore that cannot remove the undo file (the folder refuses, as a
// program holding it does on Windows) first records that every entry holds
// its original: an update of the application afterwards is the
// application's, and a second restore leaves it.
TEST(RunBookkeeping, AnUndoFileARestoreCouldNotRemoveTellsTheTruth) {
  if (!file_exists(STRACE)) GTEST_SKIP() << "needs strace";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  ProgramRun restore = run_injected(folder.path, "", "unlink,unlinkat,rename,renameat,renameat2",
                                    "error=EACCES", {"--restore"});
  EXPECT_EQ(restore.exit_status, 0);
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
  EXPECT_NE(restore.out.find("Could not remove rm384a.dat.weather-undo. Every original is back in "
                             "place: delete the file yourself once no other program holds it.\n"),
            std::string::npos)
      << restore.out;
  ASSERT_TRUE(file_exists(folder / UNDO_FILE));
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  std::vector<uint8_t> updated = sample.archive.bytes;
  const size_t t = 3;
  store_in_entry(updated, sample.records[t], 17, std::vector<uint8_t>(32, 0xD3));
  write_file(folder / "rm384a.dat", updated);
  ProgramRun check = run_in(folder, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(count_of(check.out, "\n      holds a picture this program wrote\n"), 0u) << check.out;
  run_in(folder, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == updated);
}

// A restore that could not put everything back records what it did: an
// entry it restored holds its original, so an update of it afterwards stays
// through the next restore.
TEST(RunBookkeeping, APartialRestoreRecordsWhatItPutBack) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  std::vector<uint8_t> archive = read_file(folder / "rm384a.dat");
  store_in_entry(archive, sample.records[2], 17, std::vector<uint8_t>(32, 0xE2));
  write_file(folder / "rm384a.dat", archive);
  ProgramRun partial = run_in(folder, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_EQ(count_of(partial.out, " ... restored\n"), 31u) << partial.out;
  std::vector<uint8_t> updated = read_file(folder / "rm384a.dat");
  store_in_entry(updated, sample.records[9], 17, std::vector<uint8_t>(32, 0xE9));
  write_file(folder / "rm384a.dat", updated);
  run_in(folder, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == updated);
}

// The application's updater renames a new archive over rm384a.dat while a
// run has it open (the run stopped there by gdb at a breakpoint, and the
// rename and a second, whole run made from gdb's own shell). Between the
// open and the lock, the run takes the new file: its pictures go where the
// name is. Later in the run, it commits nothing more, and takes back its
// announcement, which tells of the file that lost the name: the second
// run's record stands, and running again, as the line says, loses nothing
// of the update.
TEST(RunBookkeeping, AnArchiveReplacedUnderARunIsTheNextRunsAlone) {
  if (!file_exists(GDB)) GTEST_SKIP() << "needs gdb";
  const struct {
    const char* what;
    const char* stop_at;
    bool second_run;   // made while the first is stopped
    const char* line;  // the first run's last line before Done, if any
  } cases[] = {
      {"between the open and the lock", "lock_archive", false, nullptr},
      {"before the run's first write", "announce_writes", true,
       "rm384a.dat was replaced while this run worked on it, so it wrote nothing. Run again.\n"},
      {"after the run's writes", "record_writes", false,
       "rm384a.dat was replaced while this run worked on it: what it wrote went into the file it "
       "replaced, and nothing of it is recorded. Run again.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder, BASE_PROGRAM);
    write_other_pictures(folder.path, sample, "", 57);
    // The update: the application's own pictures, three of them new.
    std::vector<uint8_t> update = sample.archive.bytes;
    for (size_t t : {size_t{2}, size_t{9}, size_t{20}})
      store_in_entry(update, sample.records[t], 17, std::vector<uint8_t>(24, uint8_t(0xA0 + t)));
    write_file(folder / "update.dat", update);
    std::string shell = "mv update.dat rm384a.dat";
    if (c.second_run) shell += " && '" + BASE_PROGRAM + "' > second-run.txt";
    ProgramRun first = run_held_at(folder.path, c.stop_at, shell);
    ASSERT_NE(first.out.find(std::string("Temporary breakpoint 1, ") + c.stop_at), std::string::npos)
        << first.out << first.err;
    ASSERT_FALSE(file_exists(folder / "update.dat"));
    if (c.second_run) {
      EXPECT_EQ(read_printed_text(folder / "second-run.txt"), expected_run_output("", "OK\n"));
    }
    if (c.line != nullptr) {
      EXPECT_NE(first.out.find(std::string(c.line) + "Done\n"), std::string::npos) << first.out;
    } else {
      // gdb's own lines come between the program's.
      EXPECT_EQ(count_of(first.out, ".cv2 ... OK\n"), 32u) << first.out;
      EXPECT_FALSE(read_file(folder / "rm384a.dat") == update) << "the run wrote elsewhere";
    }
    run_in(folder, BASE_PROGRAM);
    ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == update) << restore.out;
  }
}

// An archive replaced again at every lock (gdb renames a copy over it each
// time the run locks): the run gives up after its tries, says so in its
// plain line and writes nothing anywhere.
TEST(RunBookkeeping, AnArchiveReplacedAtEveryLockIsLeftAlone) {
  if (!file_exists(GDB)) GTEST_SKIP() << "needs gdb";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  write_other_pictures(folder.path, sample, "", 58);
  const std::vector<uint8_t> archive = read_file(folder / "rm384a.dat");
  const std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  const std::string script =
      "set breakpoint pending on\n"
      "set environment ASAN_OPTIONS=detect_leaks=0\n"
      "break lock_archive\n"
      "commands\n"
      "silent\n"
      "shell cp rm384a.dat next.dat && mv next.dat rm384a.dat && echo >> replaced.txt\n"
      "continue\n"
      "end\n"
      "run\n";
  write_file(folder / "replace.gdb", std::vector<uint8_t>(script.begin(), script.end()));
  ProgramRun run = run_program({GDB, "-batch", "-nx", "-x", "replace.gdb", "--args", BASE_PROGRAM},
                               folder.path);
  EXPECT_NE(run.out.find("Opening rm384a.dat ... Could not open data file for writing.\n"),
            std::string::npos)
      << run.out << run.err;
  EXPECT_EQ(run.out.find("Inserting images"), std::string::npos) << run.out;
  EXPECT_EQ(read_file(folder / "replaced.txt").size(), 3u) << "one replacement a try";
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
}

// A restore whose archive is replaced after its writes (held by gdb where it
// records them) takes its announcement back and keeps the undo file, which
// may be another run's by now: the update's pictures stay the
// application's, through another restore.
TEST(RunBookkeeping, ARestoreWhoseArchiveWasReplacedKeepsTheUndoFile) {
  if (!file_exists(GDB)) GTEST_SKIP() << "needs gdb";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  std::vector<uint8_t> update = sample.archive.bytes;
  for (size_t t : {size_t{2}, size_t{9}, size_t{20}})
    store_in_entry(update, sample.records[t], 17, std::vector<uint8_t>(24, uint8_t(0xB0 + t)));
  write_file(folder / "update.dat", update);
  ProgramRun restore =
      run_held_at(folder.path, "record_restores", "mv update.dat rm384a.dat", {"--restore"});
  ASSERT_NE(restore.out.find("Temporary breakpoint 1, record_restores"), std::string::npos)
      << restore.out << restore.err;
  EXPECT_NE(restore.out.find("rm384a.dat was replaced while this run worked on it: what it put "
                             "back went into the file it replaced, and rm384a.dat.weather-undo is "
                             "kept as it was. Run again.\n"),
            std::string::npos)
      << restore.out;
  ASSERT_TRUE(file_exists(folder / UNDO_FILE));
  ProgramRun again = run_in(folder, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_EQ(count_of(again.out, " ... not restored: something else has changed it since its "
                                "original was saved\n"),
            3u)
      << again.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == update) << again.out;
}

}  // namespace

#endif  // strace, prlimit and the POSIX calls of these cases
