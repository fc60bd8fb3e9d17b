#include "archive/read_ahead.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void read_ahead_file(const char* path) {
#if defined(_WIN32)
  (void)path;
#else
  // Looked up before it is opened, and opened without waiting: a FIFO or a
  // device in a source's place is never touched. A file that may not be
  // read the open refuses, and on whatever else the name holds by then the
  // hint is refused or asks for nothing that matters.
  struct stat status;
  if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  close(fd);
#endif
}

void read_ahead_sources(const TargetNames targets[WEATHER_TARGET_COUNT],
                        const TargetEntry entries[WEATHER_TARGET_COUNT]) {
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (writable_entry(entries[t]) != nullptr) read_ahead_file(targets[t].source_path);
}

void read_ahead_range(FILE* file, uint64_t offset, uint64_t length) {
#if defined(_WIN32)
  (void)file;
  (void)offset;
  (void)length;
#else
  if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX))
    return;
  posix_fadvise(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                POSIX_FADV_WILLNEED);
#endif
}
