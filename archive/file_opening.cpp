#include "archive/file_opening.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

bool names_a_link(const char* path) {
#if defined(_WIN32)
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return true;  // cannot tell: taken for a link
  FindClose(search);
  return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
         found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
#else
  struct stat status;
  return lstat(path, &status) == 0 && S_ISLNK(status.st_mode);
#endif
}

bool has_one_name(int fd) {
#if defined(_WIN32)
  BY_HANDLE_FILE_INFORMATION information;
  return GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &information) &&
         information.nNumberOfLinks == 1;
#else
  struct stat status;
  return fstat(fd, &status) == 0 && status.st_nlink == 1;
#endif
}

FILE* open_input_file(const char* path, const char* mode, FileKinds allowed) {
#if defined(_WIN32)
  if (allowed == FileKinds::RegularNoLink && names_a_link(path)) {
    errno = EINVAL;
    return nullptr;
  }
  FILE* stream = std::fopen(path, mode);
  if (stream != nullptr && allowed == FileKinds::RegularNoLink && !has_one_name(_fileno(stream))) {
    std::fclose(stream);
    errno = EMLINK;
    return nullptr;
  }
  return stream;
#else
  bool update = std::strchr(mode, '+') != nullptr;
  // O_NONBLOCK so that opening a FIFO returns at once; the kind is then read
  // from the open descriptor itself, not from a path that may change.
  int no_link = allowed == FileKinds::RegularNoLink ? O_NOFOLLOW : 0;
  int fd = open(path, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC | no_link);
  if (fd < 0) return nullptr;
  struct stat status;
  bool acceptable = fstat(fd, &status) == 0 &&
                    (S_ISREG(status.st_mode) ||
                     (allowed == FileKinds::AnyButBlocking && !S_ISFIFO(status.st_mode) &&
                      !S_ISSOCK(status.st_mode)));
  // O_NONBLOCK changes nothing for a regular file; only other kinds get it
  // cleared.
  bool cleared = acceptable && S_ISREG(status.st_mode);
  if (acceptable && !cleared) {
    int flags = fcntl(fd, F_GETFL);
    cleared = flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
  }
  if (!cleared) {
    close(fd);
    errno = EINVAL;  // it exists, so callers must not take it for missing
    return nullptr;
  }
  if (allowed == FileKinds::RegularNoLink && !has_one_name(fd)) {
    close(fd);
    errno = EMLINK;
    return nullptr;
  }
  FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) close(fd);
  return stream;
#endif
}
