#pragma once

#include <string>

/// A standard stream (descriptor 1 or 2) sent to a file (or the null device)
/// for a while, for code that prints with printf or fprintf. Restored when the
/// object goes.
struct StreamRedirect {
  StreamRedirect(int fd, const std::string& path);
  ~StreamRedirect();
  StreamRedirect(const StreamRedirect&) = delete;
  StreamRedirect& operator=(const StreamRedirect&) = delete;
  bool active;  // false when the redirection could not be made
  int fd;
  int saved;
};

struct StdoutRedirect : StreamRedirect {
  explicit StdoutRedirect(const std::string& path) : StreamRedirect(1, path) {}
};

/// The null device's name on this platform.
const char* null_device();

/// Runs `action(context)` with standard output going to `capture_path` and
/// gives what it printed.
std::string capture_stdout(void (*action)(void*), void* context, const std::string& capture_path);

/// The same, with standard error going to `error_path` and what was printed
/// there in `*error`.
std::string capture_stdout(void (*action)(void*), void* context, const std::string& capture_path,
                           const std::string& error_path, std::string* error);
