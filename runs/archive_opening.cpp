#include "runs/archive_opening.h"

#include "archive/file_opening.h"
#include "archive/weather_targets.h"
#include "undo/run_lock.h"

namespace {

// Tries before a run gives up on an archive that keeps being replaced
// between its open and its lock.
constexpr int OPEN_ATTEMPTS = 3;

enum class Attempt { Opened, Replaced, Failed };

// One open, lock and load. The index comes from the stream that holds the
// lock, and the lock counts only while the name still names that file: a
// lock on a file renamed away keeps no other run from the new one.
Attempt try_opening(bool read_only, OpenedArchive* opened) {
  FILE* archive = open_input_file(ARCHIVE_PATH, read_only ? "rb" : "r+b", FileKinds::RegularOnly);
  if (archive == nullptr) {
    // What the run would have met reading it tells which line is true.
    bool loads = load_archive_index(ARCHIVE_PATH) != nullptr;
    std::printf(!loads || read_only ? "Could not load data file.\n"
                                    : "Could not open data file for writing.\n");
    opened->how = !loads || read_only ? ArchiveOpening::NotLoaded : ArchiveOpening::NotWritable;
    return Attempt::Failed;
  }
  // A run reads and writes the archive in whole pieces of its own: a
  // stream buffer would only copy each of them once more.
  std::setvbuf(archive, nullptr, _IONBF, 0);
  if (!lock_archive(archive, read_only ? LockMode::Shared : LockMode::Exclusive)) {
    if (load_archive_index_from(archive, ARCHIVE_PATH, nullptr) == nullptr) {
      std::fclose(archive);
      std::printf("Could not load data file.\n");
      return Attempt::Failed;
    }
    LockHolder holder = holder_of_lock(archive);
    std::fclose(archive);
    // --check's lines fit 100 columns; a run's line stays as it always was.
    const char* joint = read_only ? "\n" : " ";
    switch (holder) {
      case LockHolder::OtherProgram:
        opened->how = ArchiveOpening::OtherProgram;
        std::printf("%s is locked by another program (is the application running?);%sclose it "
                    "and run again.\n",
                    ARCHIVE_PATH, joint);
        break;
      case LockHolder::Run:
        opened->how = ArchiveOpening::OtherRun;
        std::printf("Another run is working on %s; run again when it has finished.\n",
                    ARCHIVE_PATH);
        break;
      case LockHolder::RunOrOtherProgram:
        opened->how = ArchiveOpening::OtherRunOrProgram;
        std::printf("Another run or another program is working on %s;%srun again when it has "
                    "finished.\n",
                    ARCHIVE_PATH, joint);
        break;
    }
    return Attempt::Failed;
  }
  if (!names_open_file(ARCHIVE_PATH, archive)) {
    std::fclose(archive);
    return Attempt::Replaced;
  }
  opened->index = load_archive_index_from(archive, ARCHIVE_PATH, nullptr);
  if (!opened->index) {
    std::fclose(archive);
    std::printf("Could not load data file.\n");
    opened->how = ArchiveOpening::NotLoaded;
    return Attempt::Failed;
  }
  opened->how = ArchiveOpening::Opened;
  opened->stream = archive;
  return Attempt::Opened;
}

}  // namespace

OpenedArchive open_archive_for_run(bool read_only) {
  OpenedArchive opened;
  std::printf("Opening %s ... ", ARCHIVE_PATH);
  std::fflush(stdout);
  for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
    switch (try_opening(read_only, &opened)) {
      case Attempt::Opened: std::printf("OK\n"); return opened;
      case Attempt::Failed: return opened;
      case Attempt::Replaced: break;  // again, without a word: the new file may be whole by now
    }
  }
  std::printf(read_only ? "Could not load data file.\n" : "Could not open data file for writing.\n");
  opened.how = ArchiveOpening::Replaced;
  return opened;
}
