#include "program/standard_streams.h"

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

// The runtime's descriptor slots: -1 is a free slot, which the next file
// opened could take; -2 a slot that it keeps reserved for a standard stream
// started without a handle.
constexpr intptr_t FREE_SLOT = -1;
constexpr intptr_t RESERVED_SLOT = -2;

bool open_null_on(int fd, DWORD std_handle) {
  intptr_t handle = _get_osfhandle(fd);
  if (handle == FREE_SLOT || handle == RESERVED_SLOT) {
    int opened = _open("NUL", _O_RDWR | _O_BINARY);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);
      _close(opened);
    }
    // A reserved slot that could not be filled is still never handed out.
    if (_get_osfhandle(fd) == FREE_SLOT) return false;
  }
  HANDLE current = GetStdHandle(std_handle);
  intptr_t now = _get_osfhandle(fd);
  if ((current == nullptr || current == INVALID_HANDLE_VALUE) && now != RESERVED_SLOT)
    SetStdHandle(std_handle, reinterpret_cast<HANDLE>(now));
  return true;
}

#else

bool open_null_on(int fd) {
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
  return open_null_on(0, STD_INPUT_HANDLE) && open_null_on(1, STD_OUTPUT_HANDLE) &&
         open_null_on(2, STD_ERROR_HANDLE);
#else
  return open_null_on(0) && open_null_on(1) && open_null_on(2);
#endif
}
