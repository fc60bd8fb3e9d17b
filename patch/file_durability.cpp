/*
 * Pushes buffered bytes, folder entries and file lengths through to the system, with a Windows and
 * a POSIX body for each function. The two that take a stream empty its stdio buffer first, because
 * the system call works on the descriptor and sees nothing still buffered.
 */
#include "patch/file_durability.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>
#endif

bool flush_to_disk(FILE* stream) {
  if (std::fflush(stream) != 0) return false;
#if defined(_WIN32)
  return _commit(_fileno(stream)) == 0;
#else
  return fsync(fileno(stream)) == 0;
#endif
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

bool truncate_stream(FILE* stream, uint64_t length) {
  // Bytes left in the buffer would otherwise reach the file after the cut and could lengthen it
  // again.
  if (std::fflush(stream) != 0) return false;
#if defined(_WIN32)
  return _chsize_s(_fileno(stream), static_cast<__int64>(length)) == 0;
#else
  return ftruncate(fileno(stream), static_cast<off_t>(length)) == 0;
#endif
}
