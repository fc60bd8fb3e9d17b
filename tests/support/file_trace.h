#pragma once

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/run_program.h"

// What a program did to the files of its folder, read from the system calls
// themselves (strace): the C library's own writes from fwrite and fflush
// included. From it, the states a power cut can leave behind.

struct FileOperation {
  enum Kind { Create, Write, Truncate, Sync, SyncFolder, Rename, Remove } kind;
  std::string name;  // a file of the folder; for Rename the old name
  std::string to;    // Rename: the new name
  uint64_t position = 0;       // Write
  std::vector<uint8_t> bytes;  // Write
  uint64_t length = 0;         // Truncate
};

/// Runs argv in `folder` under strace; the operations on the files directly
/// in the folder, in order. `traced` is false when strace could not run.
ProgramRun run_traced(const std::vector<std::string>& argv, const std::string& folder,
                      std::vector<FileOperation>* operations, bool* traced);

/// The folder's files: name to contents.
using FolderFiles = std::map<std::string, std::vector<uint8_t>>;

/// Replays operations on a folder's files, and draws the states a power cut
/// after any of them can leave: what was forced to the disk is there; each
/// later write or cut of a file is there or not, and a lost write that grew
/// the file may read back as zeros; the folder's later changes are there up
/// to some point.
struct CrashModel {
  explicit CrashModel(const FolderFiles& start);
  void apply(const FileOperation& operation);
  FolderFiles files_now() const;            // what a program reading now sees
  bool on_disk(const std::string& name) const;  // every write and cut of it forced
  FolderFiles crash_state(std::mt19937& random) const;
  /// The worst order a disk may choose: the folder as it is now, and in
  /// every file the newest writes and cuts since its last force there, the
  /// `lost` oldest of them not.
  FolderFiles crash_state_losing_oldest(size_t lost) const;
  /// Writes and cuts of `name` not forced yet.
  size_t unforced(const std::string& name) const;

 private:
  struct Inode {
    std::vector<uint8_t> now, on_disk;
    std::vector<FileOperation> since_sync;  // writes and cuts not yet forced
  };
  std::vector<Inode> inodes_;
  std::map<std::string, size_t> names_now_, names_on_disk_;
  std::vector<FileOperation> folder_since_sync_;  // Create (with `length` the inode), Rename, Remove
};
