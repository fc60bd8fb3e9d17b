#pragma once

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <direct.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "runs/patch_run.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/stdout_redirect.h"

// Running a built program as a user does, in a test.

/// The two programs under test, and the files they keep beside the archive.
const std::string BASE_PROGRAM = PATCHER_BASE_PROGRAM;
const std::string VARIANT_PROGRAM = PATCHER_VARIANT_PROGRAM;
const char* const UNDO_FILE = "rm384a.dat.weather-undo";

/// What a patch run prints after "Opening rm384a.dat ... OK" over an undo
/// file that is damaged or cut short.
const char* const DAMAGED_UNDO_REFUSAL =
    "Could not read the saved originals in rm384a.dat.weather-undo: part of it is damaged or "
    "cut short.\nNothing was written. Run the program with --restore, which puts back what can "
    "be checked.\n";

/// What a run prints after "Opening rm384a.dat ... " where another run holds
/// the archive's lock; `check` for --check, whose lines fit 100 columns.
/// Only Windows tells a run's lock from another program's.
inline std::string turned_away_line(bool check = false) {
#if defined(_WIN32)
  (void)check;
  return "Another run is working on rm384a.dat; run again when it has finished.\n";
#else
  return std::string("Another run or another program is working on rm384a.dat;") +
         (check ? "\n" : " ") + "run again when it has finished.\n";
#endif
}

/// Why a test of read-only files or folders does not run under Wine.
const char* const ROOT_WRITES_UNDER_WINE =
    "not checked under Wine: CI runs it as root, whose writes a read-only file or folder does "
    "not stop";

/// Runs `program` with `arguments` in `folder`; fails the test unless it
/// started and ended with `expected_status`.
inline ProgramRun run_in(const std::string& folder, const std::string& program,
                         const std::vector<std::string>& arguments = {},
                         int expected_status = 0) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProgramRun run = run_program(argv, folder);
  EXPECT_TRUE(run.started) << run.err;
  EXPECT_EQ(run.exit_status, expected_status);
  return run;
}

inline ProgramRun run_in(const TempFolder& folder, const std::string& program,
                         const std::vector<std::string>& arguments = {},
                         int expected_status = 0) {
  return run_in(folder.path, program, arguments, expected_status);
}

/// A patch run of the base program in `folder`, in this process, for what
/// it reports; `out`, when given, gets what it printed.
inline RunReport patch_report_in(const std::string& folder, std::string* out = nullptr) {
  struct Call {
    std::string folder;
    RunReport report;
  } call{folder, {}};
  TempFolder capture;
  std::string printed = capture_stdout(
      [](void* context) {
        Call* run = static_cast<Call*>(context);
        char previous[4096];
#if defined(_WIN32)
        if (_getcwd(previous, sizeof previous) == nullptr || _chdir(run->folder.c_str()) != 0) return;
        patch_run("", &run->report);
        if (_chdir(previous) != 0) std::abort();
#else
        if (getcwd(previous, sizeof previous) == nullptr || chdir(run->folder.c_str()) != 0) return;
        patch_run("", &run->report);
        if (chdir(previous) != 0) std::abort();
#endif
      },
      &call, capture / "out");
  if (out != nullptr) *out = printed;
  return call.report;
}

/// The undo file of a first patch run as it was once its writes were
/// announced and before it recorded them: its second slot not written yet.
inline std::vector<uint8_t> first_run_announcement(std::vector<uint8_t> undo) {
  const size_t slot_b = 24 + 4096;
  std::fill(undo.begin() + slot_b, undo.begin() + slot_b + 4096, uint8_t{0});
  return undo;
}
