/*
 * Points a standard descriptor at a file for the lifetime of an object, and builds output capture
 * on that. The constructor keeps a duplicate of the old descriptor and the destructor puts it
 * back, flushing stdio on both sides so that buffered text reaches the right target.
 */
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

namespace {

void flush_stream(int fd) { std::fflush(fd == 2 ? stderr : stdout); }

}  // namespace

StreamRedirect::StreamRedirect(int fd_, const std::string& path) : active(false), fd(fd_), saved(-1) {
  flush_stream(fd);
  saved = dup(fd);
  int target = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Without a saved duplicate the stream is left alone, as it could not be restored afterwards.
  if (saved >= 0 && target >= 0 && dup2(target, fd) >= 0) active = true;
  if (target >= 0) close(target);
}

StreamRedirect::~StreamRedirect() {
  flush_stream(fd);
  if (saved >= 0) {
    dup2(saved, fd);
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

// The inner block ends the redirection, and with it flushes the text, before the file is read.
std::string capture_stdout(void (*action)(void*), void* context, const std::string& capture_path) {
  {
    StdoutRedirect redirect(capture_path);
    if (!redirect.active) return "(standard output could not be redirected)";
    action(context);
  }
  return read_printed_text(capture_path);
}

std::string capture_stdout(void (*action)(void*), void* context, const std::string& capture_path,
                           const std::string& error_path, std::string* error) {
  {
    StdoutRedirect redirect(capture_path);
    StreamRedirect error_redirect(2, error_path);
    // On this return `*error` is left untouched.
    if (!redirect.active || !error_redirect.active) return "(the output could not be redirected)";
    action(context);
  }
  *error = read_printed_text(error_path);
  return read_printed_text(capture_path);
}
