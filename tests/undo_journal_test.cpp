// The undo file's promise under the faults of real use: whatever happened,
// --restore gives back the original archive, or says what it could not and
// keeps the file; no run ever takes a picture for an original.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "archive/target_entries.h"
#include "archive/weather_targets.h"
#include "durable/file_pieces.h"
#include "program_checks.h"
#include "runs/archive_opening.h"
#include "support/file_trace.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"
#include "support/slot_file_writer.h"
#include "support/undo_writer.h"
#include "undo/journal.h"

namespace {


#if !defined(_WIN32)

// Restores in a folder of its own, on a roomy disk, and gives the archive.
std::vector<uint8_t> restored_elsewhere(const std::string& archive, const std::string& undo) {
  TempFolder roomy;
  write_file(roomy / "rm384a.dat", read_file(archive));
  if (file_exists(undo)) write_file(roomy / UNDO_FILE, read_file(undo));
  run_in(roomy.path, BASE_PROGRAM, {"--restore"});
  return read_file(roomy / "rm384a.dat");
}

// A really full disk: a tmpfs a little larger than the archive. Whatever
// fits, every picture the runs write has its original kept.
TEST(UndoJournal, FullDiskNeverCostsAnOriginal) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  TempFolder sources;
  SampleFolder sample = write_sample_folder(sources.path, "");
  bool some_refused = false, some_written = false;
  for (unsigned kib : {16u, 20u, 24u, 28u, 32u, 40u}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB disk");
    TempFolder disk;
    std::string size = "size=" + std::to_string(kib) + "k";
    if (mount("tmpfs", disk.path.c_str(), "tmpfs", 0, size.c_str()) != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here";
    write_file(disk / "rm384a.dat", sample.archive.bytes);
    ASSERT_EQ(symlink((sources / "weather").c_str(), (disk / "weather").c_str()), 0);
    ProgramRun first = run_in(disk.path, BASE_PROGRAM);
    some_refused = some_refused || first.out.find("could not save the original") != std::string::npos;
    some_written = some_written || first.out.find(" ... OK\n") != std::string::npos;
    // A later run with other pictures over whatever the first one left.
    TempFolder other_sources;
    write_other_pictures(other_sources.path, sample, "", 500);
    ASSERT_EQ(unlink((disk / "weather").c_str()), 0);
    ASSERT_EQ(symlink((other_sources / "weather").c_str(), (disk / "weather").c_str()), 0);
    run_in(disk.path, BASE_PROGRAM);
    EXPECT_TRUE(restored_elsewhere(disk / "rm384a.dat", disk / UNDO_FILE) == sample.archive.bytes);
    umount2(disk.path.c_str(), MNT_DETACH);
  }
  EXPECT_TRUE(some_refused) << "no disk was full enough to matter";
  EXPECT_TRUE(some_written) << "no disk had room for anything";
}

// `path` seen again at `at`, read-only; false, and nothing mounted, when
// this system does not allow it.
bool read_only_view(const std::string& path, const std::string& at) {
  if (mount(path.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
  if (mount(nullptr, at.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) return true;
  umount2(at.c_str(), MNT_DETACH);
  return false;
}

// When no original can be kept, the run finds out why from the system, and
// the summary says it: a full disk, an undo file that cannot be written, a
// folder where no file can be made (read-only mounts stand for the
// permissions that root would pass).
TEST(UndoJournal, ARunKnowsWhyNoOriginalWasKept) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  TempFolder sources;
  SampleFolder sample = write_sample_folder(sources.path, "");
  auto prepare = [&](const std::string& folder) {
    write_file(folder + "/rm384a.dat", sample.archive.bytes);
    ASSERT_EQ(symlink((sources / "weather").c_str(), (folder + "/weather").c_str()), 0);
  };
  {
    SCOPED_TRACE("a full disk");
    TempFolder disk;
    if (mount("tmpfs", disk.path.c_str(), "tmpfs", 0, "size=16k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here";
    prepare(disk.path);
    RunReport report = patch_report_in(disk.path);
    umount2(disk.path.c_str(), MNT_DETACH);
    EXPECT_EQ(report.results[0].outcome, InsertOutcome::OriginalNotSaved);
    EXPECT_EQ(report.save_failure, SaveFailure::DiskFull);
  }
  {
    SCOPED_TRACE("an undo file that cannot be written");
    TempFolder folder;
    prepare(folder.path);
    run_in(folder, BASE_PROGRAM);
    write_other_pictures(folder.path, sample, "", 40);
    std::string undo = folder / UNDO_FILE;
    if (!read_only_view(undo, undo)) GTEST_SKIP() << "cannot bind-mount here";
    RunReport report = patch_report_in(folder.path);
    umount2(undo.c_str(), MNT_DETACH);
    EXPECT_EQ(report.results[0].outcome, InsertOutcome::OriginalNotSaved);
    EXPECT_EQ(report.save_failure, SaveFailure::FileNotWritable);
  }
  {
    SCOPED_TRACE("a folder where no file can be made");
    TempFolder real, view;
    prepare(real.path);
    std::string archive = view / "rm384a.dat";
    if (!read_only_view(real.path, view.path)) GTEST_SKIP() << "cannot bind-mount here";
    // The archive itself stays writable.
    if (mount((real / "rm384a.dat").c_str(), archive.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      umount2(view.path.c_str(), MNT_DETACH);
      GTEST_SKIP() << "cannot bind-mount here";
    }
    RunReport report = patch_report_in(view.path);
    umount2(archive.c_str(), MNT_DETACH);
    umount2(view.path.c_str(), MNT_DETACH);
    EXPECT_EQ(report.results[0].outcome, InsertOutcome::OriginalNotSaved);
    EXPECT_EQ(report.save_failure, SaveFailure::FolderNotWritable);
    EXPECT_TRUE(read_file(real / "rm384a.dat") == sample.archive.bytes);
  }
}

// The undo file itself refuses a write or a force (EIO or ENOSPC, made by
// strace at its Nth such call): a state that is not on the disk announces
// nothing, so not a byte of the archive is written, a first run leaves no
// rm384a.dat.weather-undo.new behind, and every original still comes back.
TEST(UndoJournal, AFailedCommitWritesNothing) {
  if (!file_exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace";
  const struct {
    const char* what;
    bool first_run;     // else a run with other pictures after a first one
    const char* path;   // the file whose calls fail
    const char* calls;
    const char* error;
    const char* when;  // strace's count of the calls that fail
  } cases[] = {
      {"a first run, its new file's force", true, "rm384a.dat.weather-undo.new", "fsync,fdatasync", "EIO", "1"},
      {"a first run, its new file on a full disk", true, "rm384a.dat.weather-undo.new", "pwrite64,pwritev,write", "ENOSPC", "1+"},
      // The only rename of a run: no other file's calls to tell it from.
      {"a first run, the rename", true, nullptr, "rename,renameat,renameat2", "EACCES", "1"},
      {"a later run, the slot's write", false, "rm384a.dat.weather-undo", "pwrite64,pwritev,write", "EIO", "1"},
      {"a later run, the slot's force", false, "rm384a.dat.weather-undo", "fsync,fdatasync", "EIO", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    if (!c.first_run) {
      run_in(folder, BASE_PROGRAM);
      write_other_pictures(folder.path, sample, "", 77);
    }
    const std::vector<uint8_t> archive_before = read_file(folder / "rm384a.dat");
    const bool had_undo = file_exists(folder / UNDO_FILE);
    std::vector<std::string> strace{"-f", "-qq", "-o", "/dev/null", "-E",
                                    "ASAN_OPTIONS=detect_leaks=0"};
    // Named in full: strace matches a file made later by its whole path.
    if (c.path != nullptr) strace.insert(strace.end(), {"-P", folder / c.path});
    strace.insert(strace.end(), {"-e", std::string("trace=") + c.calls, "-e",
                                 std::string("inject=") + c.calls + ":error=" + c.error +
                                     ":when=" + c.when,
                                 BASE_PROGRAM});
    ProgramRun run = run_in(folder.path, "/usr/bin/strace", strace);
    EXPECT_EQ(run.out, expected_run_output("", "could not save the original\n")) << run.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive_before) << "the archive was written";
    EXPECT_FALSE(file_exists(folder / "rm384a.dat.weather-undo.new"));
    EXPECT_EQ(file_exists(folder / UNDO_FILE), had_undo);
    // The next run, on a disk that works again, goes on from the state before.
    EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  }
}

// Runs of both programs and restores, started together many times.
TEST(UndoJournal, RunsStartedTogetherNeverLoseAnOriginal) {
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    write_other_pictures(folder.path, sample, "en", 700);
    if (trial % 2 == 1) run_in(folder.path, BASE_PROGRAM);  // some start from a patched archive
    std::vector<std::vector<std::string>> commands{
        {BASE_PROGRAM}, {VARIANT_PROGRAM}, {BASE_PROGRAM, "--restore"}, {BASE_PROGRAM},
        {VARIANT_PROGRAM, "--restore"}, {VARIANT_PROGRAM}};
    std::vector<ProgramRun> runs(commands.size());
    std::vector<std::thread> threads;
    for (size_t r = 0; r < commands.size(); ++r)
      threads.emplace_back([&, r] { runs[r] = run_program(commands[r], folder.path); });
    for (std::thread& thread : threads) thread.join();
    for (size_t r = 0; r < runs.size(); ++r) {
      const ProgramRun& run = runs[r];
      bool worked = run.out.find("Done\n") != std::string::npos;
      bool turned_away = run.out.find(turned_away_line()) != std::string::npos;
      // A restore turned away restored nothing: scripts see it in its status.
      bool is_restore = commands[r].size() > 1;
      EXPECT_EQ(run.exit_status, is_restore && turned_away ? 1 : 0) << run.out;
      bool nothing_saved = run.out.find("There are no saved originals") != std::string::npos;
      EXPECT_TRUE(worked || turned_away || nothing_saved) << run.out;
    }
    run_in(folder.path, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
    EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  }
}

// Output that nobody reads any more costs the text, not half a run.
TEST(UndoJournal, ClosedOutputPipeStillFinishesTheRun) {
  TempFolder folder, reference;
  SampleFolder sample = write_sample_folder(folder.path, "");
  write_sample_folder(reference.path, "");
  run_in(reference.path, BASE_PROGRAM);
  ProgramRun run = run_program({"/bin/sh", "-c", "'" + BASE_PROGRAM + "' | head -c 1"}, folder.path);
  EXPECT_EQ(run.out, "O");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == read_file(reference / "rm384a.dat"));
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// Run again with the same pictures, a run writes nothing at all: neither
// the archive nor the undo file. With one new picture it writes that entry
// alone, and only once its write is announced on the disk.
TEST(UndoJournal, RunAgainWritesOnlyWhatChanged) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  const std::vector<uint8_t> undo_file = read_file(folder / UNDO_FILE);
  std::vector<FileOperation> operations;
  bool traced = false;
  ProgramRun same = run_traced({BASE_PROGRAM}, folder.path, &operations, &traced);
  if (!traced) GTEST_SKIP() << "strace is not installed";
  EXPECT_EQ(same.out, expected_run_output("", "OK\n"));
  EXPECT_EQ(operations.size(), 0u) << "the first on " << operations[0].name;
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo_file);

  const size_t changed = 5;
  const PngPicture& shape = sample.pictures[changed];
  write_file(folder / source_path(sample.targets[changed], ""),
             encode_png(make_picture(shape.width, shape.height, 6, 8, 77)));
  ProgramRun one = run_traced({BASE_PROGRAM}, folder.path, &operations, &traced);
  EXPECT_EQ(one.out, expected_run_output("", "OK\n"));
  const ListRecord& entry = sample.records[changed];
  bool announced = false, wrote = false;
  for (const FileOperation& operation : operations) {
    if (operation.kind == FileOperation::Sync && operation.name == UNDO_FILE) announced = true;
    if (operation.kind != FileOperation::Write || operation.name != "rm384a.dat") continue;
    wrote = true;
    EXPECT_TRUE(announced) << "written before its PLAN was on the disk";
    EXPECT_GE(operation.position, entry.offset + 17u);
    EXPECT_LE(operation.position + operation.bytes.size(), uint64_t{entry.offset} + entry.size);
  }
  EXPECT_TRUE(wrote);
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// A run stopped after its last write but before it recorded what it wrote
// leaves every entry announced, which means "may be half written": anything
// there counts as ours. Run again with the same pictures, nothing needs
// writing, yet the run must record what the entries hold, or an update of
// the application would later pass for our own picture.
TEST(UndoJournal, RunAfterAStoppedOneRecordsWhatItsEntriesHold) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  write_file(folder / UNDO_FILE, first_run_announcement(read_file(folder / UNDO_FILE)));
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));

  std::vector<uint8_t> update = sample.archive.bytes;
  std::vector<uint8_t> updated_patched = read_file(folder / "rm384a.dat");
  for (size_t t : {size_t{4}, size_t{25}}) {
    const ListRecord& record = sample.records[t];
    store_in_entry(update, record, 17, std::vector<uint8_t>(24, uint8_t(0x60 + t)));
    std::copy(update.begin() + record.offset, update.begin() + record.offset + record.size,
              updated_patched.begin() + record.offset);
  }
  write_file(folder / "rm384a.dat", updated_patched);
  run_in(folder.path, BASE_PROGRAM);
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == update);
}

// A later run announces its writes only when it comes to the first; when it
// cannot (the undo file has become read-only), nothing is written.
TEST(UndoJournal, NoPictureIsWrittenWhenItsWriteCannotBeAnnounced) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  const std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  write_other_pictures(folder.path, sample, "", 500);
  chmod((folder / "rm384a.dat").c_str(), 0666);
  chmod((folder / UNDO_FILE).c_str(), 0444);
  std::string not_run;
  ProgramRun run = run_without_root(BASE_PROGRAM, folder.path, &not_run);
  chmod((folder / UNDO_FILE).c_str(), 0644);
  if (!not_run.empty()) GTEST_SKIP() << not_run;
  EXPECT_EQ(run.out, expected_run_output("", "could not save the original\n"));
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// A link in place of the undo file is never followed: neither to where no
// file is yet, which a run would make there, nor to another folder's undo
// file, whose originals are another archive's.
TEST(UndoJournal, LinkInPlaceOfTheUndoFileIsRefused) {
  TempFolder other;
  write_sample_folder(other.path, "");
  run_in(other.path, BASE_PROGRAM);
  const std::vector<uint8_t> others_undo = read_file(other / UNDO_FILE);
  for (bool dangling : {true, false}) {
    SCOPED_TRACE(dangling ? "a link to nothing" : "a link to another undo file");
    TempFolder folder, elsewhere;
    SampleFolder sample = write_sample_folder(folder.path, "");
    if (!dangling) write_file(elsewhere / "undo", others_undo);
    ASSERT_EQ(symlink((elsewhere / "undo").c_str(), (folder / UNDO_FILE).c_str()), 0);
    const std::string refusal =
        "Could not read the saved originals in rm384a.dat.weather-undo: it is a link or not a "
        "plain file, which this program never reads or writes through; put the undo file "
        "itself there.\n";
    EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, "Opening rm384a.dat ... OK\n" + refusal);
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
    EXPECT_EQ(run_in(folder.path, BASE_PROGRAM, {"--restore"}, 1).out,
              "Opening rm384a.dat ... OK\n" + refusal);
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
    if (dangling) EXPECT_FALSE(file_exists(elsewhere / "undo"));
    else EXPECT_TRUE(read_file(elsewhere / "undo") == others_undo);
  }
}

// A restore stopped at its first write into the archive (killed there, by
// strace) leaves its announcement behind. The next run that finishes
// settles every announced entry, also one whose source it lacks, so an
// update of the application afterwards is the application's.
TEST(UndoJournal, AStoppedRunsAnnouncementEndsWithTheNextRun) {
  if (!file_exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  const std::vector<uint8_t> undo_before = read_file(folder / UNDO_FILE);
  // A leak check cannot run under ptrace: a sanitized build would fail at its end.
  ProgramRun stopped = run_program({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E",
                                    "ASAN_OPTIONS=detect_leaks=0", "-P",
                                    "rm384a.dat", "-e", "trace=write,pwrite64,pwritev", "-e",
                                    "inject=write,pwrite64,pwritev:signal=KILL", BASE_PROGRAM, "--restore"},
                                   folder.path);
  ASSERT_EQ(stopped.exit_status, -1) << stopped.out;
  ASSERT_FALSE(read_file(folder / UNDO_FILE) == undo_before) << "its announcement is there";
  ASSERT_TRUE(read_file(folder / "rm384a.dat") == patched) << "stopped before its first write";
  // The variant program, with three of its sources missing.
  write_other_pictures(folder.path, sample, "en", 71);
  for (size_t t : {size_t{4}, size_t{14}, size_t{20}})
    std::remove((folder / source_path(sample.targets[t], "en")).c_str());
  ASSERT_EQ(sample.targets[14].target_name, "data/infoeffect/weatherName014.cv2");
  run_in(folder.path, VARIANT_PROGRAM);
  // The application updates five pictures, weatherName014 among them.
  std::vector<uint8_t> updated = read_file(folder / "rm384a.dat");
  const size_t changed[] = {2, 9, 14, 20, 25};
  for (size_t t : changed)
    store_in_entry(updated, sample.records[t], 17, std::vector<uint8_t>(24, uint8_t(0xB0 + t)));
  write_file(folder / "rm384a.dat", updated);
  ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_EQ(count_of(restore.out, "not restored: something else has changed it since its "
                                  "original was saved\n"),
            5u)
      << restore.out;
  std::vector<uint8_t> after = read_file(folder / "rm384a.dat");
  for (size_t t : changed) {
    const ListRecord& record = sample.records[t];
    EXPECT_TRUE(std::equal(after.begin() + record.offset,
                           after.begin() + record.offset + record.size,
                           updated.begin() + record.offset))
        << sample.targets[t].target_name << " lost the application's update";
  }
}

// The disk refuses to keep the archive's pictures (EIO on its fsync, made by
// strace): the run says so on a line of its own and records nothing, so the
// announcement stays the last word and the originals still come back.
TEST(UndoJournal, AnArchiveTheDiskDidNotKeepIsReported) {
  if (!file_exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  write_other_pictures(folder.path, sample, "", 61);
  std::vector<uint8_t> undo_before = read_file(folder / UNDO_FILE);
  ProgramRun run = run_in(folder.path, "/usr/bin/strace",
                          {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                           "-P", "rm384a.dat", "-e",
                           "trace=fsync,fdatasync", "-e", "inject=fsync,fdatasync:error=EIO",
                           BASE_PROGRAM});
  EXPECT_EQ(count_of(run.out, ".cv2 ... OK\n"), 32u) << run.out;
  EXPECT_NE(run.out.find("\nCould not finish writing rm384a.dat: the disk did not keep the "
                         "pictures.\nDone\n"),
            std::string::npos)
      << run.out;
  // The announcement went into slot A; slot B, the state before it, is
  // untouched: nothing is recorded after the announcement.
  std::vector<uint8_t> undo_after = read_file(folder / UNDO_FILE);
  const size_t slot_a = SLOT_FILE_SLOTS_AT, slot_b = slot_a + 4096;
  EXPECT_FALSE(std::equal(undo_after.begin() + slot_a, undo_after.begin() + slot_b,
                          undo_before.begin() + slot_a));
  EXPECT_TRUE(std::equal(undo_after.begin() + slot_b, undo_after.begin() + slot_b + 4096,
                         undo_before.begin() + slot_b));
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);

  // A folder that does not keep the removal of the undo file: said, though
  // everything is back.
  run_in(folder.path, BASE_PROGRAM);
  ProgramRun restore = run_in(folder.path, "/usr/bin/strace",
                              {"-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
                               "-P", folder.path, "-e", "trace=fsync,fdatasync", "-e",
                               "inject=fsync,fdatasync:error=EIO", BASE_PROGRAM, "--restore"});
  EXPECT_NE(restore.out.find("Could not put the removal of rm384a.dat.weather-undo on the disk; "
                             "should it come back, run with --restore again.\n"),
            std::string::npos)
      << restore.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// Zeros after the blobs (appends a power cut lost, or a file grown by a
// copy tool) count for nothing, however many: no run reads them, and
// nothing is written because of them.
TEST(UndoJournal, ZerosAfterTheBlobsChangeNothing) {
  for (uint64_t zeros : {uint64_t{8} << 20, uint64_t{2} << 30}) {
    SCOPED_TRACE(std::to_string(zeros) + " bytes of zeros");
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder.path, BASE_PROGRAM);
    std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
    if (zeros < (uint64_t{1} << 30)) {
      std::vector<uint8_t> grown = undo;
      grown.resize(undo.size() + zeros, 0);  // written out: no holes
      write_file(folder / UNDO_FILE, grown);
    } else {
      ASSERT_EQ(truncate((folder / UNDO_FILE).c_str(), off_t(undo.size() + zeros)), 0);  // a hole
    }
    ProgramRun check = run_in(folder.path, BASE_PROGRAM, {"--check"});
    EXPECT_EQ(count_of(check.out, "already holds this picture"), 32u) << check.out;
    EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    struct stat status;
    ASSERT_EQ(stat((folder / UNDO_FILE).c_str(), &status), 0);
    EXPECT_EQ(uint64_t(status.st_size), undo.size() + zeros);
    run_in(folder.path, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  }
}

#endif

// A second name for the file at `existing`.
bool hard_link(const std::string& existing, const std::string& name) {
#if defined(_WIN32)
  return CreateHardLinkA(name.c_str(), existing.c_str(), nullptr) != 0;
#else
  return link(existing.c_str(), name.c_str()) == 0;
#endif
}

// A file left where the run makes its new undo file, whatever it is, loses
// the name before the new one is created: nothing is written through it.
// An undo file with a second name is never written, and the run says why.
TEST(UndoJournal, NothingIsWrittenThroughAStaleNewFileOrAHardLink) {
  const char* const NEW_FILE = "rm384a.dat.weather-undo.new";
  enum class Stale { LinkToArchive, LinkToOtherFile, SymlinkToNothing, LinkToVersionOneFile };
  for (Stale stale : {Stale::LinkToArchive, Stale::LinkToOtherFile, Stale::SymlinkToNothing,
                      Stale::LinkToVersionOneFile}) {
#if defined(_WIN32)
    if (stale == Stale::SymlinkToNothing) continue;  // Wine makes no Windows symbolic links
#endif
    SCOPED_TRACE(static_cast<int>(stale));
    TempFolder folder, elsewhere;
    SampleFolder sample = write_sample_folder(folder.path, "");
    const std::vector<uint8_t> other_bytes{'k', 'e', 'e', 'p'};
    write_file(elsewhere / "other", other_bytes);
    std::vector<uint8_t> version_one;
    switch (stale) {
      case Stale::LinkToArchive:
        ASSERT_TRUE(hard_link(folder / "rm384a.dat", folder / NEW_FILE));
        break;
      case Stale::LinkToOtherFile:
        ASSERT_TRUE(hard_link(elsewhere / "other", folder / NEW_FILE));
        break;
      case Stale::SymlinkToNothing:
#if !defined(_WIN32)
        ASSERT_EQ(symlink((elsewhere / "made").c_str(), (folder / NEW_FILE).c_str()), 0);
#endif
        break;
      case Stale::LinkToVersionOneFile: {
        version_one = first_release_undo_file(sample);
        write_file(folder / UNDO_FILE, version_one);
        ASSERT_TRUE(hard_link(folder / UNDO_FILE, folder / NEW_FILE));
        break;
      }
    }
    // The version 1 file has two names now: it is refused, never cut.
    if (stale == Stale::LinkToVersionOneFile) {
      ProgramRun refused = run_in(folder.path, BASE_PROGRAM);
      EXPECT_NE(refused.out.find("Could not read the saved originals in rm384a.dat.weather-undo: "
                                 "it has a second name (a hard link)"),
                std::string::npos)
          << refused.out;
      EXPECT_TRUE(read_file(folder / UNDO_FILE) == version_one);
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
      ASSERT_EQ(std::remove((folder / NEW_FILE).c_str()), 0);
    }
#if defined(_WIN32)
    // Windows lets no name of the archive go while the run holds it open:
    // the stale name stays, nothing is saved, so nothing is written, until
    // the user removes it.
    if (stale == Stale::LinkToArchive) {
      EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out,
                expected_run_output("", "could not save the original\n"));
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
      ASSERT_EQ(std::remove((folder / NEW_FILE).c_str()), 0);
    }
#endif
    EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    EXPECT_FALSE(file_exists(folder / NEW_FILE));
    EXPECT_TRUE(read_file(elsewhere / "other") == other_bytes);
    EXPECT_FALSE(file_exists(elsewhere / "made"));
    run_in(folder.path, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  }

  // An undo file with a second name: neither run writes it.
  TempFolder folder, elsewhere;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  ASSERT_TRUE(hard_link(folder / UNDO_FILE, elsewhere / "second-name"));
  write_other_pictures(folder.path, sample, "", 44);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{}, std::vector<std::string>{"--restore"}}) {
    ProgramRun run = run_in(folder.path, BASE_PROGRAM, arguments, arguments.empty() ? 0 : 1);
    EXPECT_NE(run.out.find("it has a second name (a hard link)"), std::string::npos) << run.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
    EXPECT_TRUE(read_file(elsewhere / "second-name") == undo);
  }
}

// Two targets whose entries share bytes (a damaged but loadable archive):
// the "original" saved in a later run holds the other one's picture;
// restoring newest first still ends with the true original, also after many
// runs with other pictures.
TEST(UndoJournal, TargetsSharingBytesRestoreToTheTrueOriginal) {
  const struct {
    const char* what;
    bool inner_first;  // the run before has only the source of the entry inside the other
    bool many_runs_after;
  } cases[] = {
      {"outer source first", false, false},
      {"inner source first", true, false},
      {"outer source first, then many runs", false, true},
      {"inner source first, then many runs", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    std::vector<ListRecord> records = sample.archive.records;
    // The second target's entry starts inside the first one's pixels.
    size_t first = 1, second = 2;
    ASSERT_EQ(records[first].name, sample.targets[0].target_name);
    ASSERT_EQ(records[second].name, sample.targets[1].target_name);
    records[second].offset = records[first].offset + 60;
    records[second].size = records[first].size;
    BuiltArchive archive = sample.archive;
    std::vector<uint8_t> list = encode_file_list(records);
    std::vector<uint8_t> head = archive_head(uint16_t(records.size()), uint32_t(list.size()), list);
    std::copy(head.begin(), head.end(), archive.bytes.begin());
    write_file(folder / "rm384a.dat", archive.bytes);
    const PngPicture& shape = sample.pictures[0];
    write_file(folder / source_path(sample.targets[1], ""),
               encode_png(make_picture(shape.width, shape.height, 6, 8, 99)));
    std::string later_source = folder / source_path(sample.targets[c.inner_first ? 0 : 1], "");
    std::vector<uint8_t> later_bytes = read_file(later_source);
    std::remove(later_source.c_str());
    run_in(folder.path, BASE_PROGRAM);
    write_file(later_source, later_bytes);
    run_in(folder.path, BASE_PROGRAM);
    // Past the history's length and two: the oldest blob is no picture it knows.
    if (c.many_runs_after)
      for (unsigned run = 0; run < 8 + 2; ++run) {
        write_other_pictures(folder.path, sample, "", 300 + run);
        run_in(folder.path, BASE_PROGRAM);
      }
    ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive.bytes) << restore.out;
    EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  }
}

// The same two entries, both patched; the application then changes the
// outer one where the inner one does not reach, so the next run keeps a new
// original of it that holds the inner one's picture of ours where they
// overlap. Only the newest blob written first and the oldest last (rule 9)
// gives back the application's bytes there.
TEST(UndoJournal, SharedBytesAreRestoredNewestBlobFirst) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<ListRecord> records = sample.archive.records;
  const size_t outer = 1, inner = 2;
  ASSERT_EQ(records[outer].name, sample.targets[0].target_name);
  ASSERT_EQ(records[inner].name, sample.targets[1].target_name);
  records[inner].offset = records[outer].offset + 60;
  records[inner].size = records[outer].size;
  std::vector<uint8_t> archive = sample.archive.bytes;
  std::vector<uint8_t> list = encode_file_list(records);
  std::vector<uint8_t> head = archive_head(uint16_t(records.size()), uint32_t(list.size()), list);
  std::copy(head.begin(), head.end(), archive.begin());
  write_file(folder / "rm384a.dat", archive);
  const PngPicture& shape = sample.pictures[0];
  write_file(folder / source_path(sample.targets[1], ""),
             encode_png(make_picture(shape.width, shape.height, 6, 8, 98)));
  run_in(folder.path, BASE_PROGRAM);
  // The application rewrites the outer entry up to where the inner one starts.
  std::vector<uint8_t> changed = read_file(folder / "rm384a.dat");
  store_in_entry(changed, records[outer], 17, std::vector<uint8_t>(43, 0x5A));
  write_file(folder / "rm384a.dat", changed);
  std::vector<uint8_t> expected = archive;
  store_in_entry(expected, records[outer], 17, std::vector<uint8_t>(43, 0x5A));
  write_other_pictures(folder.path, sample, "", 97);
  run_in(folder.path, BASE_PROGRAM);
  ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected) << restore.out;
}

// The application grows a patched entry by a row, its bytes carried over,
// and a taller picture then fills the row: the row's bytes are the
// application's, so they come back with the original (rule 8). The new
// original is made of the old one, which must check: a damaged one is never
// passed off as whole under a new checksum.
TEST(UndoJournal, ARowTheApplicationAddedComesBackWithTheOriginal) {
  for (bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "its kept original damaged" : "its kept original whole");
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder.path, BASE_PROGRAM);
    const size_t grown = 4;
    const PngPicture& shape = sample.pictures[grown];
    const std::string& grown_name = sample.targets[grown].target_name;
    std::vector<uint8_t> row(size_t{shape.width} * 4);
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(0x31 + 7 * i);
    auto with_row = [&](const std::vector<uint8_t>& archive) {
      std::vector<StoredEntry> entries;
      for (const ListRecord& record : sample.archive.records) {
        entries.push_back(StoredEntry{record.name, entry_data(archive, record)});
        if (record.name == grown_name)
          entries.back().data.insert(entries.back().data.end(), row.begin(), row.end());
      }
      return build_archive(entries).bytes;
    };
    const std::vector<uint8_t> patched_grown = with_row(read_file(folder / "rm384a.dat"));
    write_file(folder / "rm384a.dat", patched_grown);
    if (damaged) {
      std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
      std::vector<CheckedBlob> blobs = checked_blobs_anywhere(undo);
      ASSERT_EQ(blobs.size(), 32u);
      ASSERT_EQ(blobs[grown].target, grown);
      undo[blobs[grown].position + 24 + 20] ^= 0x04;
      write_file(folder / UNDO_FILE, undo);
    }
    write_file(folder / source_path(sample.targets[grown], ""),
               encode_png(make_picture(shape.width, shape.height + 1, 6, 8, 93)));
    ProgramRun run = run_in(folder.path, BASE_PROGRAM);
    EXPECT_EQ(count_of(run.out, ".cv2 ... OK\n"), damaged ? 31u : 32u) << run.out;
    if (damaged) {
      EXPECT_NE(run.out.find(grown_name + " ... could not save the original\n"), std::string::npos)
          << run.out;
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched_grown);
      ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"}, 1);
      EXPECT_NE(restore.out.find(grown_name + " ... not restored: its saved copy in "
                                              "rm384a.dat.weather-undo is damaged\n"),
                std::string::npos)
          << restore.out;
      continue;
    }
    ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"});
    EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == with_row(sample.archive.bytes)) << restore.out;
    EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  }
}

// Blobs that do not follow their targets' order: a first run with sources
// for a few targets only keeps their originals one after another, with
// targets between them that have none; a later run with one more source
// appends its original after them all. Every run after proves each blob,
// and a restore gives back every byte.
TEST(UndoJournal, BlobsOutOfTheTargetsOrderAreProvenEach) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  const std::vector<size_t> first = {0, 3, 4, 20};
  for (size_t t = 0; t < sample.targets.size(); ++t)
    if (std::find(first.begin(), first.end(), t) == first.end())
      std::remove((folder / source_path(sample.targets[t], "")).c_str());
  EXPECT_EQ(count_of(run_in(folder.path, BASE_PROGRAM).out, ".cv2 ... OK\n"), first.size());
  const size_t later = 2;
  write_file(folder / source_path(sample.targets[later], ""), encode_png(sample.pictures[later]));
  EXPECT_EQ(count_of(run_in(folder.path, BASE_PROGRAM).out, ".cv2 ... OK\n"), first.size() + 1);
  ProgramRun again = run_in(folder.path, BASE_PROGRAM);
  EXPECT_EQ(count_of(again.out, ".cv2 ... OK\n"), first.size() + 1) << again.out;
  EXPECT_EQ(count_of(run_in(folder.path, BASE_PROGRAM, {"--check"}).out,
                     "\n      holds a picture this program wrote\n"),
            first.size() + 1);
  ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), first.size() + 1) << restore.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes) << restore.out;
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// The journal announces into no file that does not prove itself, whoever
// asks: a run's own decision refuses first, and the journal holds to it
// too. The damaged file and the archive stay as they are (rule 13).
TEST(UndoJournal, AFileThatDoesNotProveItselfIsNeverAnnouncedInto) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  write_other_pictures(folder.path, sample, "", 7);
  std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  undo.resize(undo.size() - 10);  // inside the last blob's bytes
  write_file(folder / UNDO_FILE, undo);
  const std::vector<uint8_t> archive = read_file(folder / "rm384a.dat");

  // The run's functions work in the archive's folder; the test's own goes
  // back however it ends.
  struct InFolder {
    std::filesystem::path before = std::filesystem::current_path();
    explicit InFolder(const std::string& folder) { std::filesystem::current_path(folder); }
    ~InFolder() { std::filesystem::current_path(before); }
  };
  {
    InFolder in_folder(folder.path);
    OpenedArchive opened = open_archive_for_run();
    ASSERT_NE(opened.stream, nullptr);
    TargetNames targets[WEATHER_TARGET_COUNT];
    list_weather_targets("", targets);
    TargetEntry entries[WEATHER_TARGET_COUNT];
    find_target_entries(*opened.index, opened.stream, targets, entries);
    Journal journal;
    open_journal(&journal, opened.stream, targets, entries);
    EXPECT_FALSE(journal_trusted(journal));
    EXPECT_FALSE(announce_writes(&journal, opened.stream, ~TargetSet{0}, 0));
    EXPECT_FALSE(journal.committed);
    std::fclose(opened.stream);
  }
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
}

// Originals larger than the pieces a run copies in: one that just fits a
// piece with its header, one a little over, one of several pieces. Each is
// kept across its pieces, the next run proves every kept one, one the
// application grew is kept whole again, and a restore gives back every byte.
TEST(UndoJournal, OriginalsOfManyPiecesComeBackWhole) {
  TempFolder folder;
  const std::vector<WeatherTarget> targets = weather_targets(true);
  const struct {
    uint32_t width, height, slack;
  } large[] = {{512, 512, 0}, {520, 510, 11}, {1024, 800, 0}};
  // The largest asks for the largest pieces a run copies originals in.
  static_assert(512 * 512 * 4 + 17 <= CopyBuffer::LARGEST &&
                    520 * 510 * 4 + 11 + 17 > CopyBuffer::LARGEST &&
                    1024 * 800 * 4 > 3 * CopyBuffer::LARGEST,
                "one piece, a little over one, more than three");
  std::vector<StoredEntry> entries;
  std::vector<PngPicture> pictures;
  for (size_t i = 0; i < targets.size(); ++i) {
    uint32_t width = 12, height = 3, slack = 0;
    if (i < 3) width = large[i].width, height = large[i].height, slack = large[i].slack;
    pictures.push_back(make_picture(width, height, 6, 8, static_cast<unsigned>(i)));
    entries.push_back({targets[i].target_name,
                       cv2_entry_data(width * height * 4 + slack, static_cast<uint8_t>(i))});
    write_file(folder / source_path(targets[i], ""), encode_png(pictures.back()));
  }
  const BuiltArchive original = build_archive(entries);
  write_file(folder / "rm384a.dat", original.bytes);
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));

  // The application adds a row to the entry of several pieces.
  const size_t grown = 2;
  std::vector<uint8_t> row(size_t{large[grown].width} * 4);
  for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(0x29 + 5 * i);
  auto with_row = [&](const std::vector<uint8_t>& archive) {
    std::vector<StoredEntry> grown_entries;
    for (const ListRecord& record : original.records) {
      grown_entries.push_back(StoredEntry{record.name, entry_data(archive, record)});
      if (record.name == targets[grown].target_name)
        grown_entries.back().data.insert(grown_entries.back().data.end(), row.begin(), row.end());
    }
    return build_archive(grown_entries).bytes;
  };
  write_file(folder / "rm384a.dat", with_row(read_file(folder / "rm384a.dat")));
  write_file(folder / source_path(targets[grown], ""),
             encode_png(make_picture(large[grown].width, large[grown].height + 1, 6, 8, 71)));
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));

  ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == with_row(original.bytes)) << restore.out;
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// Patched in layout X; the application moves every entry (layout Y), and
// that is patched too; then the user copies the patched X archive back. Its
// entries hold X's pictures, which the marks made at X tell of: they are
// this program's, and the originals of X come back, also after one more run.
TEST(UndoJournal, ArchiveCopiedBackAfterALayoutChangeKeepsItsOriginals) {
  for (bool patched_again : {false, true}) {
    SCOPED_TRACE(patched_again ? "patched once more, then restored" : "restored");
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder.path, BASE_PROGRAM);
    std::vector<uint8_t> patched_x = read_file(folder / "rm384a.dat");
    // Layout Y: the same entries, each one 100 bytes further on.
    std::vector<StoredEntry> entries{{"data/other/pad.bin", std::vector<uint8_t>(100, 0x42)}};
    for (const ListRecord& record : sample.archive.records)
      entries.push_back({record.name, entry_data(sample.archive.bytes, record)});
    BuiltArchive layout_y = build_archive(entries);
    ASSERT_NE(layout_y.records[1].offset, sample.archive.records[0].offset);
    write_file(folder / "rm384a.dat", layout_y.bytes);
    write_other_pictures(folder.path, sample, "", 111);
    run_in(folder.path, BASE_PROGRAM);
    // Back to the patched X.
    write_file(folder / "rm384a.dat", patched_x);
    if (patched_again) {
      write_other_pictures(folder.path, sample, "", 112);
      ProgramRun again = run_in(folder.path, BASE_PROGRAM);
      EXPECT_EQ(again.out, expected_run_output("", "OK\n"));
    }
    ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"});
    EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  }
}

// The application replaces its archive with a new version of the same
// layout: the new pictures are its originals now, and no old one is ever
// written over them.
TEST(UndoJournal, ArchiveReplacedByTheApplicationKeepsItsNewPictures) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  // Version two of the application: other bytes in three pictures.
  std::vector<uint8_t> update = sample.archive.bytes;
  for (size_t t : {size_t{2}, size_t{9}, size_t{20}})
    store_in_entry(update, sample.records[t], 17, std::vector<uint8_t>(24, uint8_t(0xA0 + t)));
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  std::vector<uint8_t> updated_patched = patched;  // the rest still carries our pictures
  for (size_t t : {size_t{2}, size_t{9}, size_t{20}}) {
    const ListRecord& record = sample.records[t];
    std::copy(update.begin() + record.offset, update.begin() + record.offset + record.size,
              updated_patched.begin() + record.offset);
  }
  {
    SCOPED_TRACE("restored straight away");
    TempFolder restore_now;
    write_file(restore_now / "rm384a.dat", updated_patched);
    write_file(restore_now / UNDO_FILE, read_file(folder / UNDO_FILE));
    ProgramRun restore = run_in(restore_now.path, BASE_PROGRAM, {"--restore"}, 1);
    EXPECT_EQ(count_of(restore.out, "not restored: something else has changed it since its "
                                    "original was saved\n"), 3u) << restore.out;
    EXPECT_NE(restore.out.find("\nKept rm384a.dat.weather-undo because 3 pictures were not "
                               "restored.\nDone\n"),
              std::string::npos)
        << restore.out;
    // Asked again, it tells the entries that are back from those still not.
    ProgramRun again = run_in(restore_now.path, BASE_PROGRAM, {"--restore"}, 1);
    EXPECT_EQ(count_of(again.out, " ... already original\n"), 29u) << again.out;
    EXPECT_EQ(count_of(again.out, " ... restored\n"), 0u) << again.out;
    EXPECT_EQ(count_of(again.out, "not restored: something else has changed it"), 3u);
    EXPECT_TRUE(read_file(restore_now / "rm384a.dat") == update);
    EXPECT_TRUE(read_file(restore_now / "rm384a.dat") == update);
  }
  SCOPED_TRACE("patched again, then restored");
  write_file(folder / "rm384a.dat", updated_patched);
  run_in(folder.path, BASE_PROGRAM);
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == update);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// Records no run writes: a SAVE for an entry that is no target.
TEST(UndoJournal, RecordForNoTargetIsNeverWritten) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<UndoRecord> records;
  for (size_t t : {size_t{0}, size_t{11}}) {  // number 11 of the first series is no target
    const ListRecord& record = sample.records[t];
    records.push_back({record.name, record.offset, record.size,
                       std::vector<uint8_t>(reference_saved_length(record.size), 0x66)});
  }
  ASSERT_EQ(records[1].name, SKIPPED_TARGET);
  write_file(folder / UNDO_FILE, encode_undo_file(records));
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out,
            "Opening rm384a.dat ... OK\n" + std::string(DAMAGED_UNDO_REFUSAL));
  ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_NE(restore.out.find("1 saved records in rm384a.dat.weather-undo are not of this "
                             "program's pictures; none was restored.\n"),
            std::string::npos)
      << restore.out;
  // The target's record is written back as stored; the other is not.
  std::vector<uint8_t> after = read_file(folder / "rm384a.dat");
  const ListRecord& target = sample.records[0];
  EXPECT_TRUE(std::all_of(after.begin() + target.offset, after.begin() + target.offset + target.size,
                          [](uint8_t b) { return b == 0x66; }));
  const ListRecord& other = sample.records[11];
  EXPECT_TRUE(std::equal(after.begin() + other.offset, after.begin() + other.offset + other.size,
                         sample.archive.bytes.begin() + other.offset));
  EXPECT_TRUE(file_exists(folder / UNDO_FILE));
}

// An undo file of the first release is still read, and carried over.
TEST(UndoJournal, VersionOneUndoFileStillRestores) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  std::vector<UndoRecord> originals;
  for (size_t t = 0; t < sample.targets.size(); ++t) {
    if (sample.targets[t].target_name == SKIPPED_TARGET) continue;
    const ListRecord& record = sample.records[t];
    originals.push_back(saved_record_of(sample.archive.bytes, record.name, record.offset, record.size));
  }
  std::vector<uint8_t> version_one = encode_undo_file(originals);
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  {
    SCOPED_TRACE("restored from it");
    TempFolder other;
    write_file(other / "rm384a.dat", patched);
    write_file(other / UNDO_FILE, version_one);
    run_in(other.path, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(other / "rm384a.dat") == sample.archive.bytes);
  }
  SCOPED_TRACE("patched with other pictures over it, then restored");
  write_file(folder / UNDO_FILE, version_one);
  write_other_pictures(folder.path, sample, "", 300);
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  // Runs with some sources only: the others still hold what the first
  // release wrote, and stay ours.
  for (size_t t = 0; t < sample.targets.size(); t += 2)
    std::remove((folder / source_path(sample.targets[t], "")).c_str());
  write_file(folder / UNDO_FILE, version_one);
  write_file(folder / "rm384a.dat", patched);
  run_in(folder.path, BASE_PROGRAM);
  run_in(folder.path, BASE_PROGRAM);
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// A first-release file with a record for every target and one more for each
// at a place it had before (the application moved it): 64 records carried
// over in one group, all of it still read.
TEST(UndoJournal, VersionOneFileWithMovedEntriesIsCarriedOverWhole) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<UndoRecord> records;
  for (size_t t = 0; t < sample.targets.size(); ++t) {
    if (sample.targets[t].target_name == SKIPPED_TARGET) continue;
    const ListRecord& record = sample.records[t];
    UndoRecord moved{record.name, record.offset + 1, record.size,
                     std::vector<uint8_t>(reference_saved_length(record.size), 0x5A)};
    records.push_back(moved);
    records.push_back(saved_record_of(sample.archive.bytes, record.name, record.offset, record.size));
  }
  write_file(folder / UNDO_FILE, encode_undo_file(records));
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  // Each entry is back at its place now; the records of where it was before
  // no longer speak of anything the archive has.
  ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// Many runs: the file is written anew, with only what still applies, before
// it grows without end; nothing is lost in that.
TEST(UndoJournal, ManyRunsKeepTheFileSmallAndTheOriginals) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder.path, BASE_PROGRAM);
  const size_t first_size = read_file(folder / UNDO_FILE).size();
  for (unsigned run = 0; run < 150; ++run) {
    if (run == 40) std::remove((folder / source_path(sample.targets[3], "")).c_str());
    if (run % 10 == 0) write_other_pictures(folder.path, sample, "", 1000 + run);
    if (run == 90) write_file(folder / source_path(sample.targets[3], ""), encode_png(sample.pictures[3]));
    ProgramRun again = run_in(folder.path, BASE_PROGRAM);
    ASSERT_NE(again.out.find("Done\n"), std::string::npos) << again.out;
  }
  EXPECT_LT(read_file(folder / UNDO_FILE).size(), first_size + 70 * 200) << "it only grew";
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

TEST(UndoJournal, EmptyUndoFileIsNamedAsSuch) {
  // No run leaves an empty undo file, nor one cut inside its header: the
  // originals it held are lost, and the archive may hold this program's
  // pictures. A patch run refuses it and says what to do.
  for (size_t length : {size_t{0}, size_t{5}, size_t{8}}) {
    SCOPED_TRACE(length);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder.path, BASE_PROGRAM);
    std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
    std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
    undo.resize(length);
    write_file(folder / UNDO_FILE, undo);
    EXPECT_EQ(run_in(folder.path, BASE_PROGRAM, {"--restore"}).out,
              "Opening rm384a.dat ... OK\nrm384a.dat.weather-undo holds no saved originals: it is "
              "empty or cut short inside its header.\n");
    write_other_pictures(folder.path, sample, "", 81);
    ProgramRun refused = run_in(folder.path, BASE_PROGRAM);
    EXPECT_NE(refused.out.find("Could not read the saved originals in rm384a.dat.weather-undo: it "
                               "is empty or cut short inside its header, which no run leaves.\n"),
              std::string::npos)
        << refused.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
    EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
  }
}

}  // namespace
