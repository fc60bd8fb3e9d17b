#include "durable/file_durability.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <string>

#include "archive/file_opening.h"
#include "archive/stream_position.h"

namespace {

// Whether `length` bytes from `position` lie where a file offset reaches:
// checked before either becomes one.
bool place_in_reach(uint64_t position, uint64_t length) {
  return position <= static_cast<uint64_t>(INT64_MAX) &&
         length <= static_cast<uint64_t>(INT64_MAX) - position;
}

}  // namespace

bool flush_to_disk(FILE* stream) {
  return std::fflush(stream) == 0 && !std::ferror(stream) && force_to_disk(fileno(stream));
}

bool flush_folder_to_disk(const char* folder) {
#if defined(_WIN32)
  (void)folder;
  return true;
#else
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool flushed = fsync(fd) == 0;
  close(fd);
  return flushed;
#endif
}

bool folder_force_unsupported(int error) {
  return error == EINVAL
#if defined(ENOTSUP)
         || error == ENOTSUP
#endif
#if defined(EOPNOTSUPP) && (!defined(ENOTSUP) || EOPNOTSUPP != ENOTSUP)
         || error == EOPNOTSUPP
#endif
      ;
}

#if defined(_WIN32)

int open_for_update_no_link(const char* path) {
  if (names_a_link(path)) return -1;
  int fd = _open(path, _O_RDWR | _O_BINARY | _O_NOINHERIT);
  if (fd >= 0 && !has_one_name(fd)) {
    _close(fd);
    return -1;
  }
  return fd;
}

int create_exclusively(const char* path) {
  // Removing a link removes the link, never what it names. A name another
  // program holds open cannot go (nor one of the archive this run holds).
  if (!DeleteFileA(path) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    errno = GetLastError() == ERROR_SHARING_VIOLATION ? EBUSY : EACCES;
    return -1;
  }
  // _O_EXCL: CREATE_NEW, which fails on a name that is still there (a file
  // another program holds open, only marked for deletion).
  return _open(path, _O_RDWR | _O_BINARY | _O_NOINHERIT | _O_CREAT | _O_EXCL,
               _S_IREAD | _S_IWRITE);
}

bool write_all_at(int fd, uint64_t position, const void* bytes, size_t length) {
  if (!place_in_reach(position, length)) return false;
  if (_lseeki64(fd, static_cast<__int64>(position), SEEK_SET) < 0) return false;
  const char* from = static_cast<const char*>(bytes);
  while (length > 0) {
    unsigned take = length > (1u << 30) ? (1u << 30) : static_cast<unsigned>(length);
    int wrote = _write(fd, from, take);
    if (wrote <= 0) return false;
    from += wrote;
    length -= static_cast<size_t>(wrote);
  }
  return true;
}

bool write_parts_at(int fd, uint64_t position, const BytesPart* parts, int count) {
  for (int i = 0; i < count; ++i) {
    if (!write_all_at(fd, position, parts[i].bytes, parts[i].length)) return false;
    position += parts[i].length;
  }
  return true;
}

bool write_exactly_at(FILE* stream, uint64_t position, const uint8_t* bytes, size_t length) {
  return seek_to(stream, position) && std::fwrite(bytes, 1, length, stream) == length &&
         std::fflush(stream) == 0;
}

bool force_to_disk(int fd) { return _commit(fd) == 0; }

bool close_file(int fd) { return _close(fd) == 0; }

bool replace_file(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool can_make_file_in(const char* folder) {
  // A file of its own name that the system removes as it is closed.
  std::string probe = std::string(folder) + "\\rm384a.dat.weather-undo.probe-" +
                      std::to_string(GetCurrentProcessId());
  HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

bool remove_for_good(const char* path) {
  // A file another program holds open may only be marked for deletion and
  // keep its name until it closes it: the name goes first, then the file.
  std::string gone = std::string(path) + ".gone-" + std::to_string(GetCurrentProcessId());
  if (!MoveFileExA(path, gone.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  DeleteFileA(gone.c_str());  // held open, it goes once the other program closes it
  return true;
}

#else

namespace {
// A regular file with this one name.
int checked_regular(int fd) {
  struct stat status;
  if (fd >= 0 && (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !has_one_name(fd))) {
    close(fd);
    return -1;
  }
  return fd;
}
}  // namespace

int open_for_update_no_link(const char* path) {
  return checked_regular(open(path, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

int create_exclusively(const char* path) {
  // unlink removes a link itself, never what it names.
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  return checked_regular(
      open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
}

bool write_all_at(int fd, uint64_t position, const void* bytes, size_t length) {
  if (!place_in_reach(position, length)) return false;
  const char* from = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t wrote = pwrite(fd, from, length, static_cast<off_t>(position));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    from += wrote;
    position += static_cast<uint64_t>(wrote);
    length -= static_cast<size_t>(wrote);
  }
  return true;
}

bool write_parts_at(int fd, uint64_t position, const BytesPart* parts, int count) {
  constexpr int MOST = 4;
  iovec vectors[MOST];
  int gathered = count < MOST ? count : MOST;
  uint64_t gathered_length = 0;
  for (int i = 0; i < gathered; ++i) {
    vectors[i].iov_base = const_cast<void*>(parts[i].bytes);
    vectors[i].iov_len = parts[i].length;
    gathered_length += parts[i].length;  // a few buffers in memory: no wrap
  }
  if (!place_in_reach(position, gathered_length)) return false;
  ssize_t wrote;
  do wrote = pwritev(fd, vectors, gathered, static_cast<off_t>(position));
  while (wrote < 0 && errno == EINTR);
  if (wrote < 0) return false;
  // What the system did not take (a disk that fills up) goes on part by part,
  // for the failure to be the system's own word.
  size_t taken_in_all = static_cast<size_t>(wrote);
  for (int i = 0; i < count; ++i) {
    const char* bytes = static_cast<const char*>(parts[i].bytes);
    size_t taken = taken_in_all < parts[i].length ? taken_in_all : parts[i].length;
    taken_in_all -= taken;
    if (taken < parts[i].length &&
        !write_all_at(fd, position + taken, bytes + taken, parts[i].length - taken))
      return false;
    position += parts[i].length;
  }
  return true;
}

bool write_exactly_at(FILE* stream, uint64_t position, const uint8_t* bytes, size_t length) {
  // Anything the stream still holds goes first, in the order it was written.
  return std::fflush(stream) == 0 && write_all_at(fileno(stream), position, bytes, length);
}

// The data and what reading it back needs (its size), not the times of
// last writing: every file forced here is written in place or grown.
bool force_to_disk(int fd) {
#if defined(__linux__)
  return fdatasync(fd) == 0;
#else
  return fsync(fd) == 0;
#endif
}

bool close_file(int fd) { return close(fd) == 0; }

bool replace_file(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool remove_for_good(const char* path) { return unlink(path) == 0 || errno == ENOENT; }

bool can_make_file_in(const char* folder) {
  return faccessat(AT_FDCWD, folder, W_OK | X_OK, AT_EACCESS) == 0;
}

#endif

bool can_open_for_writing(const char* path) {
  int fd = open_for_update_no_link(path);
  return fd >= 0 && close_file(fd);
}
