#include "undo/run_lock.h"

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

LockHolder holder_of_lock(FILE* archive) {
#if defined(_WIN32)
  // No run locks the archive's first byte: a lock that keeps it from being
  // locked alone for a moment is another program's.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(archive)));
  OVERLAPPED place{};
  if (!LockFileEx(handle, LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &place))
    return LockHolder::OtherProgram;
  UnlockFileEx(handle, 0, 1, 0, &place);
  return LockHolder::Run;
#else
  (void)archive;
  return LockHolder::RunOrOtherProgram;
#endif
}
