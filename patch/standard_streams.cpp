#include "patch/standard_streams.h"

#include <cstdio>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

#if defined(_WIN32)

// The C runtime gives a descriptor without a usable handle -1 or -2.
bool descriptor_open(int fd) {
  intptr_t handle = _get_osfhandle(fd);
  return handle != -1 && handle != -2;
}

bool open_null_on(int fd, FILE* stream, const char* mode, DWORD std_handle) {
  if (!descriptor_open(fd)) {
    if (std::freopen("NUL", mode, stream) == nullptr) return false;
    int opened = _fileno(stream);
    if (opened != fd && (opened < 0 || _dup2(opened, fd) != 0)) return false;
  }
  // Children and the console functions look at the process's own handles.
  HANDLE current = GetStdHandle(std_handle);
  if (current == nullptr || current == INVALID_HANDLE_VALUE)
    SetStdHandle(std_handle, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
  return true;
}

#else

bool open_null_on(int fd, FILE*, const char*, unsigned) {
  if (fcntl(fd, F_GETFD) != -1) return true;
  // The lowest free number is taken, which is `fd` itself when the ones
  // below it are open; they are, since they are checked first.
  int opened = open("/dev/null", O_RDWR);
  if (opened == fd) return true;
  if (opened < 0) return false;
  bool moved = dup2(opened, fd) == fd;
  close(opened);
  return moved;
}

#endif

}  // namespace

bool ensure_standard_streams_open() {
#if defined(_WIN32)
  return open_null_on(0, stdin, "r", STD_INPUT_HANDLE) &&
         open_null_on(1, stdout, "w", STD_OUTPUT_HANDLE) &&
         open_null_on(2, stderr, "w", STD_ERROR_HANDLE);
#else
  return open_null_on(0, stdin, "r", 0) && open_null_on(1, stdout, "w", 1) &&
         open_null_on(2, stderr, "w", 2);
#endif
}
