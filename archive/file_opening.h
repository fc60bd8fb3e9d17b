#pragma once

#include <cstdint>
#include <cstdio>

// Opening the program's input files without being stalled by them. On POSIX
// nothing but a regular file is ever opened: a FIFO would block the open, or
// every read, forever, a terminal or serial port every read, and opening a
// device can act on it.

enum class FileKinds {
  RegularOnly,     // the archive: nothing else is ever treated as one
  RegularNoLink,   // the undo file: a regular file of one name, and not through a link
  AnyButBlocking,  // sources: what is there instead of a file is told by errno
};

/// True when `path` is a link: a symbolic link, or on Windows a reparse point
/// that is a symbolic link or a mount point (not one of a cloud-synced or
/// deduplicated file, which is the file itself).
bool names_a_link(const char* path);

/// True when `path` names a socket (what open_input_file refuses with EINVAL
/// is a FIFO otherwise).
bool names_a_socket(const char* path);

/// True when `path` names a folder (on Windows, what a refused open of a
/// source may be instead of a permission).
bool names_a_folder(const char* path);

/// True when the open file of descriptor `fd` has this one name: a second
/// name (a hard link) is another file that any write would change too.
bool has_one_name(int fd);

/// Whether `path` names a regular file this program may read: on POSIX
/// looked up without opening it, a cheaper foretelling of open_input_file
/// with AnyButBlocking, which still decides.
bool names_readable_file(const char* path);

/// A stream opened with `mode` ("rb" or "r+b"), or none when the path cannot
/// be opened or names anything but a regular file. errno is ENOENT only when
/// nothing is there, EMLINK for a RegularNoLink file that has another name
/// too (a hard link), EINVAL for a FIFO, a socket or (for RegularOnly and
/// RegularNoLink) anything else, and for AnyButBlocking EISDIR for a folder
/// and ENODEV for a device. On Windows a folder gets the system's own answer.
/// `size`, when given, gets the file's length as opened (0 when it cannot be
/// had), without a look of its own.
FILE* open_input_file(const char* path, const char* mode, FileKinds allowed,
                      uint64_t* size = nullptr);

/// Whether `path` names the file open as `file` now (the same device and
/// file number; on Windows the same volume and file index): a file renamed
/// over it since, or deleted, is another one.
bool names_open_file(const char* path, FILE* file);
