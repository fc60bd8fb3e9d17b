#include "support/stdout_redirect.h"

#include <fcntl.h>

#include <cstdio>
#include <vector>

#include "support/files.h"

#if defined(_WIN32)
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define close _close
#define open _open
#else
#include <unistd.h>
#endif

StdoutRedirect::StdoutRedirect(const std::string& path) : active(false), saved(-1) {
  std::fflush(stdout);
  saved = dup(1);
  int target = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved >= 0 && target >= 0 && dup2(target, 1) >= 0) active = true;
  if (target >= 0) close(target);
}

StdoutRedirect::~StdoutRedirect() {
  std::fflush(stdout);
  if (saved >= 0) {
    dup2(saved, 1);
    close(saved);
  }
}

const char* null_device() {
#if defined(_WIN32)
  return "NUL";
#else
  return "/dev/null";
#endif
}

std::string capture_stdout(void (*action)(void*), void* context, const std::string& capture_path) {
  {
    StdoutRedirect redirect(capture_path);
    if (!redirect.active) return "(standard output could not be redirected)";
    action(context);
  }
  return read_printed_text(capture_path);
}
