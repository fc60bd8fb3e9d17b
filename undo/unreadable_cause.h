#pragma once

/// Why an undo file cannot be read at all.
enum class UnreadableCause {
  Unknown,
  NotPlainFile,  // a link, a folder, a FIFO: never read or written through
  HardLinked,    // it has another name too, whose file any write would change
  NoPermission,  // the system refuses to open it (permission, or held by another program)
  NotUndoFile,   // it does not start as an undo file of this program
  NewerRelease,  // a later release of this program wrote it
  ReadFailed,
  NoMemory,
};

/// The cause of a failed open of the undo file, from its errno.
UnreadableCause cause_of_failed_open(int error);
/// The cause of a failed read of it, from its errno.
UnreadableCause cause_of_failed_read(int error);
