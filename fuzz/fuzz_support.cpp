#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/files.h"

const std::string& fuzz_folder() {
  static TempFolder folder;
  return folder.path;
}

void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
  write_file(path, std::vector<uint8_t>(data, data + size));
}

std::string capture_stdout(void (*action)(void*), void* context) {
  static const std::string capture_path = fuzz_folder() + "/stdout";
  std::fflush(stdout);
  int saved = dup(1);
  int capture = open(capture_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (saved < 0 || capture < 0 || dup2(capture, 1) < 0) fuzz_fail("cannot redirect stdout");
  close(capture);
  action(context);
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::vector<uint8_t> printed = read_file(capture_path);
  return std::string(printed.begin(), printed.end());
}

void fuzz_fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
