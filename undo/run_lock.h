#pragma once

#include <cstdio>

// One run at a time works on the archive: two runs that both wrote would
// each take the other's pictures for originals. The lock belongs to the open
// archive stream, so it goes with the stream or with the process, even a
// killed one; nothing is left behind to block the next run.

enum class LockMode { Exclusive, Shared };

/// Takes the lock on `archive` without waiting; false when another run holds
/// it (or the system cannot lock).
bool lock_archive(FILE* archive, LockMode mode);

/// After lock_archive failed: true when a lock of another program (the
/// application) stands in its way rather than one of a run. Only Windows
/// locks bytes for everyone; elsewhere a run's lock is the only one.
bool locked_by_another_program(FILE* archive);
