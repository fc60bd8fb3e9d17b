/*
 * Runs a program as a child process, waits for its end and hands back its status with what it
 * printed. run_program gives start_and_wait two files in a temporary folder for the output and
 * reads them once the child has ended. start_and_wait exists once for Windows and once for POSIX;
 * both return -2 for a program that did not start, which run_program turns into `started`.
 * run_without_root goes the same way, with a command that first drops root where needed.
 */
#include "support/run_program.h"

#include <cstdint>
#include <cstdlib>

#include "support/files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

// As a user types it: quotes only where a blank or a quote needs them, so
// that cmd.exe still sees "/c" as its switch.
std::string quoted(const std::string& arg) {
  // An empty argument has to be quoted too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out + "\"";
}

// Of the options, this version reads `input_never_ends` and `closed_streams`; the memory figure is
// left untouched.
int start_and_wait(const std::vector<std::string>& argv, const std::string& working_folder,
                   const std::string& out_path, const std::string& err_path,
                   const RunOptions& options, long*) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  auto open_for = [&](const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                       disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE in = INVALID_HANDLE_VALUE, in_writer = INVALID_HANDLE_VALUE;
  if (options.input_never_ends) {
    if (!CreatePipe(&in, &in_writer, &inherit, 0)) return -2;
    // The program inherits the read end alone. The write end stays here, open and unused, so a
    // read of standard input waits instead of meeting the end of file.
    SetHandleInformation(in_writer, HANDLE_FLAG_INHERIT, 0);
  } else {
    in = open_for("NUL", GENERIC_READ, OPEN_EXISTING);
  }
  HANDLE out = open_for(out_path, GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = open_for(err_path, GENERIC_WRITE, CREATE_ALWAYS);
  std::string command;
  for (const std::string& arg : argv) command += (command.empty() ? "" : " ") + quoted(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = options.closed_streams & CLOSED_STDIN ? INVALID_HANDLE_VALUE : in;
  startup.hStdOutput = options.closed_streams & CLOSED_STDOUT ? INVALID_HANDLE_VALUE : out;
  startup.hStdError = options.closed_streams & CLOSED_STDERR ? INVALID_HANDLE_VALUE : err;
  PROCESS_INFORMATION process{};
  // Wine, starting its services for the first programs of a prefix, has
  // refused a start once: a second try tells that from a program missing.
  BOOL started = FALSE;
  DWORD error = 0;
  for (int attempt = 0; attempt < 2 && !started; ++attempt) {
    started = CreateProcessA(argv[0].c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                             working_folder.c_str(), &startup, &process);
    // Read at once, before another call can replace it; the error of the last attempt is the one
    // reported.
    if (!started) error = GetLastError();
  }
  if (!started) {
    // The reason goes into the error file, so the caller finds it in `run.err`. This has to
    // precede the closing of `err`.
    std::string why = "CreateProcess failed: error " + std::to_string(error) + "\n";
    DWORD written = 0;
    WriteFile(err, why.data(), static_cast<DWORD>(why.size()), &written, nullptr);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) {
    if (in_writer != INVALID_HANDLE_VALUE) CloseHandle(in_writer);
    return -2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  // Closed after the wait: any earlier, the program would see its input end.
  if (in_writer != INVALID_HANDLE_VALUE) CloseHandle(in_writer);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  // A crash code such as 0xC0000005 turns negative here, and run_program reports it as -1.
  return static_cast<int>(code);
}

#else

// Returns the exit status, -1 when a signal ended the program, or -2 when it could not be started.
int start_and_wait(const std::vector<std::string>& argv, const std::string& working_folder,
                   const std::string& out_path, const std::string& err_path,
                   const RunOptions& options, long* max_rss_kib) {
  // Built before the fork. The pointers lead into `argv`, which outlives the call, and execv needs
  // the null at the end.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int input_pipe[2] = {-1, -1};
  if (options.input_never_ends && pipe(input_pipe) != 0) return -2;
  int terminal = -1, terminal_side = -1;  // the pseudo-terminal's master side, the program's
  if (options.terminal_columns != 0) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    struct winsize size {};
    size.ws_row = 50;
    size.ws_col = options.terminal_columns;
    bool made = terminal >= 0 && grantpt(terminal) == 0 && unlockpt(terminal) == 0 &&
                ptsname(terminal) != nullptr && ioctl(terminal, TIOCSWINSZ, &size) == 0;
    // Opened here, so that it is open until the program ends: a read of
    // the master side fails while no one has it open.
    if (made) terminal_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    struct termios mode {};
    made = made && terminal_side >= 0 && tcgetattr(terminal_side, &mode) == 0;
    if (made) {
      // With OPOST on, the terminal would turn "\n" into "\r\n" in the captured output.
      mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // line ends as the program writes them
      made = tcsetattr(terminal_side, TCSANOW, &mode) == 0;
    }
    if (!made) {
      if (terminal_side >= 0) close(terminal_side);
      if (terminal >= 0) close(terminal);
      return -2;
    }
  }
  pid_t child = fork();
  if (child < 0) {
    if (terminal >= 0) {
      close(terminal_side);
      close(terminal);
    }
    return -2;
  }
  if (child == 0) {
    int in = options.input_never_ends ? input_pipe[0] : open("/dev/null", O_RDONLY);
    // The child's copy of the write end would otherwise stay open across exec, in the program
    // itself.
    if (options.input_never_ends) close(input_pipe[1]);
    // With a terminal, standard output alone goes to it; standard error goes to its file in either
    // case.
    int out = terminal < 0 ? open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                           : terminal_side;
    if (terminal >= 0) close(terminal);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The files are opened before chdir, so relative paths to them count from the test's folder,
    // while a relative argv[0] counts from `working_folder`. A failed setup shows up as exit
    // status 126.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
        dup2(err, 2) < 0 || chdir(working_folder.c_str()) != 0)
      _exit(126);
    close(in);
    close(out);
    close(err);
    for (int fd = 0; fd < 3; ++fd)
      if (options.closed_streams & (1u << fd)) close(fd);
    if (options.address_space_limit != 0) {
      struct rlimit limit;
      // Set in the child, so the test process itself stays unlimited; exec keeps the limit.
      limit.rlim_cur = limit.rlim_max = options.address_space_limit;
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    // The alarm outlives exec and ends a program that hangs.
    if (options.timeout_seconds != 0) alarm(options.timeout_seconds);
    // execv returns only on failure. _exit then leaves without running the test's exit handlers or
    // flushing its buffers a second time.
    execv(args[0], args.data());
    _exit(127);
  }
  if (options.input_never_ends) close(input_pipe[0]);
  if (terminal >= 0) {
    // Were this copy kept open, the read loop below would not end when the program does.
    close(terminal_side);
    // Read as it comes, so that a full terminal never stops the program;
    // the read fails once the program's side is closed.
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    char buffer[4096];
    ssize_t got;
    // An interrupted read is tried again. If the output file could not be opened, the data is
    // still read and dropped, so the program does not block.
    while ((got = read(terminal, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))
      if (got > 0 && out >= 0 && write(out, buffer, static_cast<size_t>(got)) != got) break;
    if (out >= 0) close(out);
    close(terminal);
  }
  int status = 0;
  struct rusage usage {};
  // wait4 also gives the resource usage of this one child, from which the peak memory is taken.
  pid_t waited = wait4(child, &status, 0, &usage);
  if (options.input_never_ends) close(input_pipe[1]);
  if (waited != child) return -2;
  *max_rss_kib = usage.ru_maxrss;
  // 127 is the child's sign that execv failed, so a program that itself exits with 127 counts as
  // not started. One ended by the alarm's signal did not exit and gives -1.
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -2 : WEXITSTATUS(status);
  return -1;
}

#endif

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, const std::string& working_folder,
                       const RunOptions& options) {
  ProgramRun run;
  TempFolder capture;
  std::string out_path = capture / "out", err_path = capture / "err";
  int status = start_and_wait(argv, working_folder, out_path, err_path, options,
                              &run.max_rss_kib);
  run.started = status != -2;
  // -1 covers both a failed start and an end by signal; `started` tells them apart.
  run.exit_status = status < 0 ? -1 : status;
  run.out = read_printed_text(out_path);
  run.err = read_printed_text(err_path);
  return run;
}

ProgramRun run_without_root(const std::string& program, const std::string& folder,
                            std::string* not_run, const std::vector<std::string>& arguments) {
  not_run->clear();
  std::vector<std::string> command = command_without_root(program);
  if (command.empty()) {
    *not_run = "needs setpriv to drop root";
    return ProgramRun();
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  ProgramRun run = run_program(command, folder);
  // Text on standard error with nothing on standard output is taken for a failure to drop root, so
  // the program run must print something to standard output when it works. The run is returned
  // either way.
  if (run.out.empty() && !run.err.empty()) *not_run = "could not drop privileges: " + run.err;
  return run;
}

// An empty result means root cannot be dropped. Without root, or on Windows, the command is the
// program alone.
std::vector<std::string> command_without_root(const std::string& program) {
#if !defined(_WIN32)
  if (geteuid() == 0) {
    if (!file_exists("/usr/bin/setpriv")) return {};
    // setpriv replaces itself with the program, so the exit status is the program's own; root's
    // supplementary groups are dropped too.
    return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program};
  }
#endif
  return {program};
}
