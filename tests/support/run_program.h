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

/// Standard streams a run may start without.
constexpr unsigned CLOSED_STDIN = 1, CLOSED_STDOUT = 2, CLOSED_STDERR = 4;

struct RunOptions {
  // Caps the program's memory to make its allocations fail (POSIX only).
  unsigned long long address_space_limit = 0;
  unsigned closed_streams = 0;  // CLOSED_* bits: those start closed
  unsigned timeout_seconds = 0;  // kills a program that runs longer (POSIX only)
  // Standard input is a pipe that stays open and empty until the program
  // ends, instead of the null device: reading it blocks.
  bool input_never_ends = false;
  // Standard output is a pseudo-terminal this many columns wide, as in a
  // terminal window, instead of a file (POSIX only; 0: a file).
  unsigned short terminal_columns = 0;
};

/// Runs argv[0] (a path) in `working_folder` with no standard input and
/// collects both output streams, with CRLF line ends read as LF.
ProgramRun run_program(const std::vector<std::string>& argv, const std::string& working_folder,
                       const RunOptions& options = RunOptions());

/// The command that runs `program` without root's privileges, which
/// permission bits do not stop: the program itself when not root, else the
/// program as user 65534 through setpriv; empty when setpriv is missing.
std::vector<std::string> command_without_root(const std::string& program);

/// Runs `program` with `arguments` in `folder` as command_without_root has
/// it. When it could not run so (no setpriv, or the privileges could not be
/// dropped), `*not_run` says why; it is empty when the program ran.
ProgramRun run_without_root(const std::string& program, const std::string& folder,
                            std::string* not_run, const std::vector<std::string>& arguments = {});
