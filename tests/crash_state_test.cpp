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

#include "support/file_trace.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"

namespace {

#if !defined(_WIN32)

const std::string BASE_PROGRAM = PATCHER_BASE_PROGRAM;
const std::string VARIANT_PROGRAM = PATCHER_VARIANT_PROGRAM;
const char* const ARCHIVE = "rm384a.dat";
const char* const UNDO_FILE = "rm384a.dat.weather-undo";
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
// straight away, give the original archive.
void check_state(const FolderFiles& state, const std::string& sources, const std::string& program,
                 const std::vector<uint8_t>& original, const std::string& where) {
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
    EXPECT_FALSE(file_exists(folder / UNDO_FILE)) << restore.out;
  }
}

TEST(CrashStates, PowerCutAtAnyPointOfFourRunsLosesNoOriginal) {
  TempFolder folder, reference;
  SampleFolder sample = write_sample_folder(folder.path, "");
  write_sample_folder(reference.path, "");
  write_other_pictures(folder.path, sample, "en", 900);
  write_other_pictures(reference.path, sample, "en", 900);
  CrashModel model({{ARCHIVE, sample.archive.bytes}});
  std::mt19937 random(20261216);

  const struct {
    const char* what;
    std::string program;
    bool restore;
    unsigned new_pictures;  // 0: keep the pictures there are
  } runs[] = {
      {"a first patch run", BASE_PROGRAM, false, 0},
      {"a second run with other pictures", BASE_PROGRAM, false, 300},
      {"a run of the other program", VARIANT_PROGRAM, false, 0},
      {"a restore", BASE_PROGRAM, true, 0},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.what);
    if (run.new_pictures != 0) {
      write_other_pictures(folder.path, sample, "", run.new_pictures);
      write_other_pictures(reference.path, sample, "", run.new_pictures);
    }
    std::vector<std::string> argv{run.program};
    if (run.restore) argv.push_back("--restore");
    std::vector<FileOperation> operations;
    bool traced = false;
    bool earlier_unforced = !model.on_disk(UNDO_FILE);
    run_traced(argv, folder.path, &operations, &traced);
    if (!traced) GTEST_SKIP() << "strace is not installed";
    expect_appends_after_forced(operations, earlier_unforced);
    // The trace tells all: replayed, it gives what the run left, which is
    // what the same run leaves untraced.
    run_program(argv, reference.path);
    ASSERT_TRUE(folder_files(folder.path) == folder_files(reference.path));
    std::vector<size_t> points = cut_points(operations, random);
    size_t done = 0;
    for (size_t point : points) {
      for (; done < point; ++done) model.apply(operations[done]);
      check_state(model.crash_state(random), folder.path, run.program, sample.archive.bytes,
                  "cut after " + std::to_string(point) + " of " +
                      std::to_string(operations.size()) + " operations");
      if (HasFailure()) return;
    }
    for (; done < operations.size(); ++done) model.apply(operations[done]);
    ASSERT_TRUE(model.files_now() == folder_files(folder.path)) << "the trace missed an operation";
  }
  EXPECT_TRUE(read_file(folder / ARCHIVE) == sample.archive.bytes);
}

#endif  // traced through strace, on Linux only

}  // namespace
