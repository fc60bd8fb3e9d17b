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

/// Whose lock stood in the way of lock_archive.
enum class LockHolder { Run, OtherProgram, RunOrOtherProgram };

/// After lock_archive failed: a run's, or another program's (the
/// application's). Only Windows tells them apart, by bytes a run never
/// locks; elsewhere any program may hold the same kind of lock a run takes.
LockHolder holder_of_lock(FILE* archive);
