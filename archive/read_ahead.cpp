/*
 * Asks the system to start loading file data before it is read. The advice results are ignored,
 * since later reads work without them, and on Windows both functions do nothing.
 */
#include "archive/read_ahead.h"

#include "archive/file_opening.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

void open_sources_ahead(const TargetNames targets[WEATHER_TARGET_COUNT],
                        const TargetEntry entries[WEATHER_TARGET_COUNT],
                        SourceAhead sources[WEATHER_TARGET_COUNT]) {
#if defined(_WIN32)
  (void)targets;
  (void)entries;
  (void)sources;
#else
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    // Targets without a writable entry are skipped, leaving their source slot as the caller passed
    // it.
    if (writable_entry(entries[t]) == nullptr) continue;
    // Opened as its decode would open it: a FIFO or a device in a source's
    // place is never touched.
    sources[t].stream.reset(
        open_input_file(targets[t].source_path, "rb", FileKinds::AnyButBlocking, &sources[t].size));
    // Offset 0 with length 0 covers the whole file.
    if (sources[t].stream)
      posix_fadvise(fileno(sources[t].stream.get()), 0, 0, POSIX_FADV_WILLNEED);
  }
#endif
}

void read_ahead_range(FILE* file, uint64_t offset, uint64_t length) {
#if defined(_WIN32)
  (void)file;
  (void)offset;
  (void)length;
#else
  // off_t is signed, so larger values could turn negative in the casts below.
  if (offset > static_cast<uint64_t>(INT64_MAX) || length > static_cast<uint64_t>(INT64_MAX))
    return;
  posix_fadvise(fileno(file), static_cast<off_t>(offset), static_cast<off_t>(length),
                POSIX_FADV_WILLNEED);
#endif
}
