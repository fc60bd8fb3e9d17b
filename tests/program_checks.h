#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/run_program.h"

// Running a built program as a user does, in a test.

/// Runs `program` with `arguments` in `folder`; fails the test unless it
/// started and ended with status 0.
inline ProgramRun run_in(const std::string& folder, const std::string& program,
                         const std::vector<std::string>& arguments = {}) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProgramRun run = run_program(argv, folder);
  EXPECT_TRUE(run.started);
  EXPECT_EQ(run.exit_status, 0);
  return run;
}

inline ProgramRun run_in(const TempFolder& folder, const std::string& program,
                         const std::vector<std::string>& arguments = {}) {
  return run_in(folder.path, program, arguments);
}
