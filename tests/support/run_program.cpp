#include "support/run_program.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "support/files.h"

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& working_folder,
                       unsigned long long address_space_limit) {
  ProgramRun run;
  TempFolder capture;
  std::string out_path = capture / "out", err_path = capture / "err";
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t child = fork();
  if (child < 0) return run;
  if (child == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0 || chdir(working_folder.c_str()) != 0)
      _exit(126);
    if (address_space_limit != 0) {
      struct rlimit limit;
      limit.rlim_cur = limit.rlim_max = address_space_limit;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return run;
  run.started = !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::vector<uint8_t> out = read_file(out_path), err = read_file(err_path);
  run.out.assign(out.begin(), out.end());
  run.err.assign(err.begin(), err.end());
  return run;
}
