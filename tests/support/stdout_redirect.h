#pragma once

#include <string>

/// Standard output sent to a file (or the null device) for a while, for code
/// that prints with printf. Restored when the object goes.
struct StdoutRedirect {
  explicit StdoutRedirect(const std::string& path);
  ~StdoutRedirect();
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;
  bool active;  // false when the redirection could not be made
  int saved;
};

/// The null device's name on this platform.
const char* null_device();

/// Runs `action(context)` with standard output going to `capture_path` and
/// gives what it printed.
std::string capture_stdout(void (*action)(void*), void* context, const std::string& capture_path);
