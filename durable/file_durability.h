#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Files whose every write must be known to have reached the disk. The undo
// file is written through a descriptor, not a C stream: a stream that fails
// to write drops its buffer and may report success later.

/// Flushes the stream and has the system put its bytes on the disk; false
/// when either fails.
bool flush_to_disk(FILE* stream);

/// Puts the folder's own entries (a file just created or renamed in it) on
/// the disk; false on failure. Windows keeps them with the file, so there it
/// does nothing.
bool flush_folder_to_disk(const char* folder);

/// Whether `error`, from a failed flush_folder_to_disk, says the file system
/// offers no such force (it keeps names by its own means).
bool folder_force_unsupported(int error);

/// Opens an existing regular file for reading and writing, not through a
/// link, and only when it has no other name (a hard link), whose file a
/// write would change too; -1 on failure.
int open_for_update_no_link(const char* path);

/// Creates `path` as a new empty file of its own: whatever has the name now
/// (a stale file, a link, a hard link to any other file) loses it first,
/// and the file is created exclusively, so nothing is ever written through;
/// -1 on failure.
int create_exclusively(const char* path);

/// Writes all `length` bytes at `position`; false on any failure.
bool write_all_at(int fd, uint64_t position, const void* bytes, size_t length);

/// Writes all `length` bytes of `stream`'s file at `position` and hands them
/// to the system; false on any failure. On POSIX one call (write_all_at),
/// the stream left where it was.
bool write_exactly_at(FILE* stream, uint64_t position, const uint8_t* bytes, size_t length);

/// Bytes from several places in memory that follow each other in a file.
struct BytesPart {
  const void* bytes;
  size_t length;
};
/// Writes the `count` parts one after another from `position`, on POSIX in
/// one call where the system takes them whole; false on any failure.
bool write_parts_at(int fd, uint64_t position, const BytesPart* parts, int count);

/// Puts the file's bytes on the disk.
bool force_to_disk(int fd);

/// Closes the descriptor; false when the system reports a failure.
bool close_file(int fd);

/// Puts `from` in the place of `to` in one step, replacing it.
bool replace_file(const char* from, const char* to);

/// Removes `path` so that its name is free at once, also where another
/// program holds the file open; true when nothing has the name any more.
bool remove_for_good(const char* path);

/// Whether `path`, a regular file of one name, can be opened for writing now:
/// it is opened without being cut and closed at once, which changes nothing.
bool can_open_for_writing(const char* path);

/// Whether a new file can be made in `folder` now; nothing is left there.
bool can_make_file_in(const char* folder);
