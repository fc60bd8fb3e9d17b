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

#include "archive/stream_position.h"

#if !defined(_WIN32)
namespace {

// What errno tells of a name that is there but no regular file, which
// callers must not take for missing.
int not_a_file_error(mode_t kind, FileKinds allowed) {
  if (allowed != FileKinds::AnyButBlocking || S_ISFIFO(kind) || S_ISSOCK(kind)) return EINVAL;
  return S_ISDIR(kind) ? EISDIR : ENODEV;
}

}  // namespace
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

bool names_a_socket(const char* path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  struct stat status;
  return stat(path, &status) == 0 && S_ISSOCK(status.st_mode);
#endif
}

bool names_a_folder(const char* path) {
#if defined(_WIN32)
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat status;
  return stat(path, &status) == 0 && S_ISDIR(status.st_mode);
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

bool names_open_file(const char* path, FILE* file) {
#if defined(_WIN32)
  BY_HANDLE_FILE_INFORMATION open_one, named_one;
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &open_one))
    return false;
  HANDLE named = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  bool read = GetFileInformationByHandle(named, &named_one) != 0;
  CloseHandle(named);
  return read && open_one.dwVolumeSerialNumber == named_one.dwVolumeSerialNumber &&
         open_one.nFileIndexHigh == named_one.nFileIndexHigh &&
         open_one.nFileIndexLow == named_one.nFileIndexLow;
#else
  struct stat open_one, named_one;
  return fstat(fileno(file), &open_one) == 0 && stat(path, &named_one) == 0 &&
         open_one.st_dev == named_one.st_dev && open_one.st_ino == named_one.st_ino;
#endif
}

bool names_readable_file(const char* path) {
#if defined(_WIN32)
  // What Windows shows of a file does not tell whether it may be read (its
  // rights, another program holding it, a placeholder of a cloud folder):
  // only opening it does, and no open there waits.
  FILE* stream = std::fopen(path, "rb");
  if (stream == nullptr) return false;
  std::fclose(stream);
  return true;
#else
  struct stat status;
  return stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, R_OK) == 0;
#endif
}

FILE* open_input_file(const char* path, const char* mode, FileKinds allowed, uint64_t* size) {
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
  if (stream != nullptr && size != nullptr && !regular_file_size(stream, size)) *size = 0;
  return stream;
#else
  bool no_link = allowed == FileKinds::RegularNoLink;
  // The name is looked at before anything is opened. O_NONBLOCK keeps the
  // open from waiting should the name be a FIFO by then, O_NOCTTY a terminal
  // from becoming the program's; the kind is then read again from the open
  // descriptor itself.
  struct stat status;
  if ((no_link ? lstat(path, &status) : stat(path, &status)) != 0) return nullptr;
  if (!S_ISREG(status.st_mode)) {
    errno = not_a_file_error(status.st_mode, allowed);
    return nullptr;
  }
  bool update = std::strchr(mode, '+') != nullptr;
  int fd = open(path, (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                          (no_link ? O_NOFOLLOW : 0));
  if (fd < 0) return nullptr;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    errno = not_a_file_error(status.st_mode, allowed);
    return nullptr;
  }
  if (no_link && !has_one_name(fd)) {
    close(fd);
    errno = EMLINK;
    return nullptr;
  }
  // O_NONBLOCK changes nothing for a regular file.
  FILE* stream = fdopen(fd, mode);
  if (stream == nullptr) close(fd);
  if (size != nullptr) *size = status.st_size > 0 ? static_cast<uint64_t>(status.st_size) : 0;
  return stream;
#endif
}
