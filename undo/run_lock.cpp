#include "undo/run_lock.h"

#include "archive/archive_index.h"
#include "archive/file_opening.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#endif

bool lock_archive(FILE* archive, LockMode mode) {
#if defined(_WIN32)
  // Windows locks are mandatory: lock a byte far past any data, which
  // neither this program nor the application ever reads or writes.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(archive)));
  OVERLAPPED place{};
  place.Offset = 0;
  place.OffsetHigh = 0x7FFFFFFF;
  DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
  return LockFileEx(handle, flags, 0, 1, 0, &place) != 0;
#else
  // flock, not fcntl: an fcntl lock goes when any descriptor of the file is
  // closed, and the run opens the archive more than once.
  return flock(fileno(archive), (mode == LockMode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
#endif
}

FILE* open_archive_for_run(ArchiveOpening* how, bool read_only) {
  ArchiveOpening ignored;
  if (how == nullptr) how = &ignored;
  std::printf("Opening %s ... ", ARCHIVE_PATH);
  std::fflush(stdout);
  current_index = load_archive_index(ARCHIVE_PATH);
  if (!current_index) {
    std::printf("Could not load data file.\n");
    *how = ArchiveOpening::NotLoaded;
    return nullptr;
  }
  FILE* archive = open_input_file(ARCHIVE_PATH, read_only ? "rb" : "r+b", FileKinds::RegularOnly);
  if (archive == nullptr) {
    std::printf(read_only ? "Could not load data file.\n" : "Could not open data file for writing.\n");
    *how = read_only ? ArchiveOpening::NotLoaded : ArchiveOpening::NotWritable;
    return nullptr;
  }
  if (!lock_archive(archive, read_only ? LockMode::Shared : LockMode::Exclusive)) {
    std::fclose(archive);
    std::printf("Another run is working on %s; run again when it has finished.\n", ARCHIVE_PATH);
    *how = ArchiveOpening::OtherRun;
    return nullptr;
  }
  std::printf("OK\n");
  *how = ArchiveOpening::Opened;
  return archive;
}
