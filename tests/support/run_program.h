#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  bool started = false;
  int exit_status = -1;  // -1 when the program did not exit normally
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // peak resident memory, POSIX only; counts the test's pages until exec
};

// Runs argv[0] (a path) in `working_folder` with no standard input and
// collects both output streams, with CRLF line ends read as LF. A non-zero
// `address_space_limit` caps the program's memory, to make its allocations
// fail (not on Windows).
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& working_folder,
                       unsigned long long address_space_limit = 0);
