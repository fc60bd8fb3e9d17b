// Power cuts at any point of real runs, rebuilt from the file operations the
// runs really made: the undo file must always bring the original back, and no
// state may leave a run that refuses forever although nothing was lost.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "program_checks.h"
#include "support/file_trace.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"
#include "support/undo_writer.h"

namespace {

#if !defined(_WIN32)

const char* const ARCHIVE = "rm384a.dat";
// States drawn per run: bounded so that the suite stays fast.
const size_t STATES_PER_RUN = 36;

FolderFiles folder_files(const std::string& folder) {
  FolderFiles files;
  for (const char* name : {ARCHIVE, UNDO_FILE, "rm384a.dat.weather-undo.new"})
    if (file_exists(folder + "/" + name)) files[name] = read_file(folder + "/" + name);
  return files;
}

// The points worth a cut: around every force to the disk and every change
// of the folder, and others drawn at random, STATES_PER_RUN in all.
std::vector<size_t> cut_points(const std::vector<FileOperation>& operations, std::mt19937& random) {
  std::set<size_t> points{0, operations.size()};
  for (size_t i = 0; i < operations.size(); ++i)
    if (operations[i].kind != FileOperation::Write && operations[i].kind != FileOperation::Truncate) {
      points.insert(i);
      points.insert(i + 1);
    }
  std::vector<size_t> chosen(points.begin(), points.end());
  std::shuffle(chosen.begin(), chosen.end(), random);
  if (chosen.size() > STATES_PER_RUN / 2) chosen.resize(STATES_PER_RUN / 2);
  while (chosen.size() < STATES_PER_RUN)
    chosen.push_back(std::uniform_int_distribution<size_t>(0, operations.size())(random));
  std::sort(chosen.begin(), chosen.end());
  return chosen;
}

// A run writes the undo file only once what earlier runs left in it is on
// the disk: a power cut could otherwise keep the new records and lose the
// old ones before them, which reads as damage.
void expect_appends_after_forced(const std::vector<FileOperation>& operations, bool earlier_unforced) {
  for (size_t i = 0; i < operations.size(); ++i) {
    const FileOperation& operation = operations[i];
    bool on_undo_file = operation.name == UNDO_FILE;
    if ((operation.kind == FileOperation::Sync && on_undo_file) ||
        (operation.kind == FileOperation::Rename && operation.to == UNDO_FILE))
      earlier_unforced = false;
    if ((operation.kind == FileOperation::Write || operation.kind == FileOperation::Truncate) &&
        on_undo_file) {
      EXPECT_FALSE(earlier_unforced)
          << "operation " << i << " writes the undo file after records that are not on the disk";
    }
  }
}

// From the state a cut left: the run again and a restore, or a restore
// straight away, give the original archive. After an update of the
// application that no run has seen through, a restore straight away leaves
// the new pictures and keeps the undo file, saying so.
void check_state(const FolderFiles& state, const std::string& sources, const std::string& program,
                 const std::vector<uint8_t>& original, const std::string& where,
                 bool update_unseen = false) {
  for (bool patch_first : {false, true}) {
    SCOPED_TRACE(where + (patch_first ? ", run again, then restored" : ", restored at once"));
    TempFolder folder;
    for (const auto& [name, bytes] : state) write_file(folder / name, bytes);
    ASSERT_EQ(symlink((sources + "/weather").c_str(), (folder / "weather").c_str()), 0);
    if (patch_first) {
      ProgramRun again = run_program({program}, folder.path);
      EXPECT_NE(again.out.find("Inserting images:\n"), std::string::npos) << again.out;
    }
    ProgramRun restore = run_program({BASE_PROGRAM, "--restore"}, folder.path);
    EXPECT_EQ(restore.out.find("Could not"), std::string::npos) << restore.out;
    EXPECT_TRUE(read_file(folder / ARCHIVE) == original) << restore.out;
    bool kept_for_the_update =
        update_unseen && !patch_first &&
        restore.out.find("not restored: something else has changed it since its original was "
                         "saved\n") != std::string::npos;
    EXPECT_EQ(file_exists(folder / UNDO_FILE), kept_for_the_update) << restore.out;
  }
}

// The application's new version of three pictures, whole.
void apply_update(const SampleFolder& sample, std::vector<uint8_t>& archive) {
  for (size_t t : {size_t{2}, size_t{9}, size_t{20}}) {
    const ListRecord& record = sample.records[t];
    store_in_entry(archive, record, 17, std::vector<uint8_t>(record.size - 17, uint8_t(0xC0 + t)));
  }
}

struct TracedRun {
  const char* what;
  std::string program;
  bool restore;
  unsigned new_pictures;     // 0: keep the pictures there are
  int source_removed;        // a target whose source goes before the run, -1 for none
  int source_back;           // a target whose source comes back before the run, -1 for none
  bool application_update;   // the application writes three pictures before the run
};

// Runs each of `runs` traced in `folder` (and untraced in `reference`, which
// must end the same), and checks the states a power cut could leave at
// points of each: drawn at random, and at every force, the worst order a
// disk may choose, newest writes kept and older ones lost.
void check_traced_runs(const std::vector<TracedRun>& runs, const SampleFolder& sample,
                       const TempFolder& folder, const TempFolder& reference, CrashModel& model,
                       const std::vector<uint8_t>& original, bool* skipped) {
  std::mt19937 random(20261216);
  *skipped = false;
  for (const TracedRun& run : runs) {
    SCOPED_TRACE(run.what);
    for (const TempFolder* f : {&folder, &reference}) {
      if (run.new_pictures != 0) write_other_pictures(f->path, sample, "", run.new_pictures);
      if (run.source_removed >= 0)
        std::remove((*f / source_path(sample.targets[size_t(run.source_removed)], "")).c_str());
      if (run.source_back >= 0)
        write_file(*f / source_path(sample.targets[size_t(run.source_back)], ""),
                   encode_png(sample.pictures[size_t(run.source_back)]));
    }
    if (run.application_update) {
      std::vector<uint8_t> archive = read_file(folder / ARCHIVE);
      apply_update(sample, archive);
      write_file(folder / ARCHIVE, archive);
      write_file(reference / ARCHIVE, archive);
      FileOperation write{FileOperation::Write, ARCHIVE, "", 0, archive, 0};
      model.apply(write);
      model.apply(FileOperation{FileOperation::Sync, ARCHIVE, "", 0, {}, 0});
    }
    std::vector<std::string> argv{run.program};
    if (run.restore) argv.push_back("--restore");
    std::vector<FileOperation> operations;
    bool traced = false;
    bool earlier_unforced = !model.on_disk(UNDO_FILE);
    run_traced(argv, folder.path, &operations, &traced);
    if (!traced) {
      *skipped = true;
      return;
    }
    expect_appends_after_forced(operations, earlier_unforced);
    // The trace tells all: replayed, it gives what the run left, which is
    // what the same run leaves untraced.
    run_program(argv, reference.path);
    ASSERT_TRUE(folder_files(folder.path) == folder_files(reference.path));
    std::vector<size_t> points = cut_points(operations, random);
    size_t done = 0;
    for (size_t point : points) {
      for (; done < point; ++done) model.apply(operations[done]);
      std::string where =
          "cut after " + std::to_string(point) + " of " + std::to_string(operations.size());
      check_state(model.crash_state(random), folder.path, run.program, original,
                  where + " operations", run.application_update);
      bool force_next = point < operations.size() && operations[point].kind == FileOperation::Sync;
      for (size_t lost = 1; force_next && lost <= 3 && lost <= model.unforced(operations[point].name);
           ++lost)
        check_state(model.crash_state_losing_oldest(lost), folder.path, run.program, original,
                    where + ", before a force, the " + std::to_string(lost) +
                        " oldest unforced writes lost",
                    run.application_update);
      if (::testing::Test::HasFailure()) return;
    }
    for (; done < operations.size(); ++done) model.apply(operations[done]);
    ASSERT_TRUE(model.files_now() == folder_files(folder.path)) << "the trace missed an operation";
  }
}

TEST(CrashStates, PowerCutAtAnyPointOfTheRunsLosesNoOriginal) {
  TempFolder folder, reference;
  SampleFolder sample = write_sample_folder(folder.path, "");
  write_sample_folder(reference.path, "");
  write_other_pictures(folder.path, sample, "en", 900);
  write_other_pictures(reference.path, sample, "en", 900);
  CrashModel model({{ARCHIVE, sample.archive.bytes}});
  const std::vector<TracedRun> runs = {
      {"a first patch run, one source missing", BASE_PROGRAM, false, 0, 5, -1, false},
      {"a run whose source has come: its original is appended", BASE_PROGRAM, false, 0, -1, 5,
       false},
      {"a second run with other pictures", BASE_PROGRAM, false, 300, -1, -1, false},
      {"a run of the other program", VARIANT_PROGRAM, false, 0, -1, -1, false},
      {"a run after an update of the application: its pictures are saved", BASE_PROGRAM, false,
       400, -1, -1, true},
      {"a restore", BASE_PROGRAM, true, 0, -1, -1, false},
  };
  // Restoring in the end gives back what the application last put there.
  bool skipped = false;
  std::vector<uint8_t> original = sample.archive.bytes;
  apply_update(sample, original);
  // Up to the update, the original is the application's first archive.
  std::vector<TracedRun> before(runs.begin(), runs.begin() + 4), after(runs.begin() + 4, runs.end());
  check_traced_runs(before, sample, folder, reference, model, sample.archive.bytes, &skipped);
  if (skipped) GTEST_SKIP() << "strace is not installed";
  if (HasFailure()) return;
  check_traced_runs(after, sample, folder, reference, model, original, &skipped);
  EXPECT_TRUE(read_file(folder / ARCHIVE) == original);
}

// An earlier release's undo file, taken over where it stands by the first
// run that writes (the first release's) or converted in place (release
// 1.1's journal, with its floor): no state of that run, or of the restore
// after it, loses an original.
TEST(CrashStates, PowerCutWhileAnEarlierReleasesFileIsConvertedLosesNoOriginal) {
  const struct {
    const char* what;
    bool release_1_1;    // else the first release's
    uint8_t filler;      // of the pictures that release wrote
    unsigned seed;       // of the run's other pictures
    bool after_update;   // the application replaced three pictures since: a stopped conversion
                         // must not leave them looking like bytes the file lost the records of
  } cases[] = {
      {"a run with other pictures over the first release's file", false, 0x30, 500, false},
      {"a run with other pictures over release 1.1's file, after an update", true, 0x50, 600, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder, reference;
    SampleFolder sample = write_sample_folder(folder.path, "");
    write_sample_folder(reference.path, "");
    // That release saved every original and wrote its pictures.
    std::vector<uint8_t> patched = sample.archive.bytes;
    for (size_t t = 0; t < sample.targets.size(); ++t) {
      const ListRecord& record = sample.records[t];
      if (sample.targets[t].target_name != SKIPPED_TARGET)
        store_in_entry(patched, record, 17,
                       std::vector<uint8_t>(record.size - 17, uint8_t(c.filler + t)));
    }
    std::vector<uint8_t> undo = c.release_1_1 ? release_1_1_undo_file(sample, patched, true)
                                              : first_release_undo_file(sample);
    for (const TempFolder* f : {&folder, &reference}) {
      write_file(*f / ARCHIVE, patched);
      write_file(*f / UNDO_FILE, undo);
    }
    CrashModel model({{ARCHIVE, patched}, {UNDO_FILE, undo}});
    const std::vector<TracedRun> runs = {
        {c.what, BASE_PROGRAM, false, c.seed, 7, -1, c.after_update},
        {"a restore", BASE_PROGRAM, true, 0, -1, -1, false},
    };
    std::vector<uint8_t> original = sample.archive.bytes;
    if (c.after_update) apply_update(sample, original);
    bool skipped = false;
    check_traced_runs(runs, sample, folder, reference, model, original, &skipped);
    if (skipped) GTEST_SKIP() << "strace is not installed";
    EXPECT_TRUE(read_file(folder / ARCHIVE) == original);
  }
}

// A run after the application rebuilt its archive with every entry moved
// (and another key for each), then a restore: no state of either loses an
// original, and the originals come back where the entries are now.
TEST(CrashStates, PowerCutInARunAfterAMoveLosesNoOriginal) {
  TempFolder folder, reference;
  SampleFolder sample = write_sample_folder(folder.path, "");
  write_sample_folder(reference.path, "");
  run_program({BASE_PROGRAM}, folder.path);
  std::vector<ListRecord> records = sample.archive.records;
  std::vector<uint8_t> moved =
      rebuild_archive(read_file(folder / ARCHIVE), &records, Relayout::FileAddedFirst);
  for (const TempFolder* f : {&folder, &reference}) {
    write_file(*f / ARCHIVE, moved);
    write_file(*f / UNDO_FILE, read_file(folder / UNDO_FILE));
  }
  std::vector<ListRecord> original_records = sample.archive.records;
  std::vector<uint8_t> original =
      rebuild_archive(sample.archive.bytes, &original_records, Relayout::FileAddedFirst);
  CrashModel model(folder_files(folder.path));
  const std::vector<TracedRun> runs = {
      {"a run with other pictures after a move", BASE_PROGRAM, false, 300, -1, -1, false},
      {"a restore", BASE_PROGRAM, true, 0, -1, -1, false},
  };
  bool skipped = false;
  check_traced_runs(runs, sample, folder, reference, model, original, &skipped);
  if (skipped) GTEST_SKIP() << "strace is not installed";
  EXPECT_TRUE(read_file(folder / ARCHIVE) == original);
}

#endif  // traced through strace, on Linux only

}  // namespace
