#include "runs/archive_opening.h"

#include "archive/file_opening.h"
#include "archive/weather_targets.h"
#include "undo/run_lock.h"

OpenedArchive open_archive_for_run(bool read_only) {
  OpenedArchive opened;
  std::printf("Opening %s ... ", ARCHIVE_PATH);
  std::fflush(stdout);
  opened.index = load_archive_index(ARCHIVE_PATH);
  if (!opened.index) {
    std::printf("Could not load data file.\n");
    return opened;
  }
  FILE* archive = open_input_file(ARCHIVE_PATH, read_only ? "rb" : "r+b", FileKinds::RegularOnly);
  if (archive == nullptr) {
    std::printf(read_only ? "Could not load data file.\n" : "Could not open data file for writing.\n");
    opened.how = read_only ? ArchiveOpening::NotLoaded : ArchiveOpening::NotWritable;
    return opened;
  }
  if (!lock_archive(archive, read_only ? LockMode::Shared : LockMode::Exclusive)) {
    opened.how = locked_by_another_program(archive) ? ArchiveOpening::OtherProgram
                                                    : ArchiveOpening::OtherRun;
    std::fclose(archive);
    if (opened.how == ArchiveOpening::OtherProgram)
      // --check's lines fit 100 columns; a run's line stays as it always was.
      std::printf("%s is locked by another program (is the application running?);%sclose it and "
                  "run again.\n",
                  ARCHIVE_PATH, read_only ? "\n" : " ");
    else
      std::printf("Another run is working on %s; run again when it has finished.\n", ARCHIVE_PATH);
    return opened;
  }
  // A run reads and writes the archive in whole pieces of its own: a
  // stream buffer would only copy each of them once more.
  std::setvbuf(archive, nullptr, _IONBF, 0);
  std::printf("OK\n");
  opened.how = ArchiveOpening::Opened;
  opened.stream = archive;
  return opened;
}
