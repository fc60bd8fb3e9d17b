#include "program/plain_summary.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "program/console_text.h"
#include "program/program_names.h"

namespace {

// Why a picture was not written for want of a saved original, as far as the
// system said.
const char* unsaved_original_in_words(SaveFailure failure) {
  switch (failure) {
    case SaveFailure::FileNotWritable:
      return "its original could not be kept: rm384a.dat.weather-undo cannot be written (it is "
             "read-only, or another program holds it), so it was not written";
    case SaveFailure::FolderNotWritable:
      return "its original could not be kept: no file can be made in this folder (it is "
             "read-only, or needs administrator rights), so it was not written";
    case SaveFailure::LeftoverHeld:
      return "its original could not be kept: rm384a.dat.weather-undo.new, left by a run that "
             "was stopped, cannot be removed while another program holds it (close that program, "
             "or delete the file), so it was not written";
    case SaveFailure::DiskFull:
      return "its original could not be kept: the disk is full, so it was not written";
    case SaveFailure::None:
    case SaveFailure::Other: break;
  }
  return outcome_in_words(InsertOutcome::OriginalNotSaved);
}

// "data/infoeffect/weatherName000.cv2" reads as "weatherName000".
void print_picture_name(const char* target_name) {
  const char* base = std::strrchr(target_name, '/');
  base = base == nullptr ? target_name : base + 1;
  const char* dot = std::strrchr(base, '.');
  int length = dot == nullptr ? static_cast<int>(std::strlen(base)) : static_cast<int>(dot - base);
  std::printf("%.*s", length, base);
}

const char* file_name_of(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

bool file_is_there(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool variant(const RunReport& report) { return report.source_suffix[0] != '\0'; }

const char* other_program(const RunReport& report) {
  return variant(report) ? BASE_PROGRAM_NAME : VARIANT_PROGRAM_NAME;
}

void print_folder_line(const char* folder) {
  std::printf("  ");
  print_console_text(folder);
  std::printf("\n");
}

void print_missing_source(const RunReport& report, int t, const TargetNames& other) {
  const char* path = report.targets[t].source_path;
  switch (report.near_misses[t]) {
    case NearMiss::None:
      std::printf(": its PNG file %s is not there; the old picture stays\n", path);
      return;
    case NearMiss::DoubleExtension:
      std::printf(": its PNG file %s is not there, but %s.png is: rename it to %s (Windows hides "
                  "the last .png)\n",
                  path, path, file_name_of(path));
      return;
    case NearMiss::OtherProgramsName:
      std::printf(": its PNG file %s is not there, but %s is, a name that %s reads\n", path,
                  other.source_path, other_program(report));
      return;
  }
}

}  // namespace

void look_for_near_misses(RunReport* report, const char* folder) {
  std::string base = std::string(folder) + "/";
  report->source_folder_missing = !source_folder_exists(folder);
  TargetNames other[WEATHER_TARGET_COUNT];
  list_weather_targets(variant(*report) ? "" : VARIANT_SOURCE_SUFFIX, other);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    report->near_misses[t] = NearMiss::None;
    if (report->outcomes[t] != InsertOutcome::SourceMissing) continue;
    if (file_is_there(base + report->targets[t].source_path + ".png"))
      report->near_misses[t] = NearMiss::DoubleExtension;
    else if (file_is_there(base + other[t].source_path))
      report->near_misses[t] = NearMiss::OtherProgramsName;
  }
}

void print_plain_summary(const RunReport& report, const char* folder) {
  std::printf("\nSummary: ");
  switch (report.opening) {
    case ArchiveOpening::NotLoaded:
      std::printf("no picture was written. There is no readable rm384a.dat in the folder\n");
      print_folder_line(folder);
      std::printf("Put this program in the application's folder, next to rm384a.dat, and start "
                  "it there.\n");
      return;
    case ArchiveOpening::NotWritable:
      std::printf("no picture was written: rm384a.dat cannot be changed (it is read-only, in use,\n"
                  "or the folder needs administrator rights). Close the application and try "
                  "again.\n");
      return;
    case ArchiveOpening::OtherProgram:
      std::printf("no picture was written: another program has locked rm384a.dat (is the\n"
                  "application running?). Close it, then start this program again.\n");
      return;
    case ArchiveOpening::OtherRun:
      std::printf("no picture was written: the program is already running on this archive.\n"
                  "Wait until it has finished, then start it again.\n");
      return;
    case ArchiveOpening::Opened: break;
  }
  if (report.undo_not_opened) {
    std::printf("no picture was written: rm384a.dat.weather-undo, which keeps the original\n"
                "pictures, cannot be opened now: another program (a backup or sync tool) may hold\n"
                "it, or this user may not read it. Start the program again once it is free.\n");
    return;
  }
  if (report.undo_unreadable) {
    std::printf("no picture was written: the file rm384a.dat.weather-undo, which keeps the\n"
                "original pictures, could not be read (see the line above). Run the program\n"
                "with --restore first.\n");
    return;
  }
  int written = 0, other_names = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    written += report.outcomes[t] == InsertOutcome::Written;
    other_names += report.near_misses[t] == NearMiss::OtherProgramsName;
  }
  if (written == 0 && report.source_folder_missing) {
    std::printf("no picture was written: there is no folder named %s in\n", SOURCE_FOLDER);
    print_folder_line(folder);
    std::printf("Put the PNG files into a folder named %s beside rm384a.dat, then start the "
                "program again.\n",
                SOURCE_FOLDER);
    return;
  }
  std::printf("%d of %d pictures were written.\n", written, WEATHER_TARGET_COUNT);
  if (report.not_on_disk)
    std::printf("But the disk reported an error while keeping them: they may be lost. Check the\n"
                "disk, then start the program again.\n");
  if (written == WEATHER_TARGET_COUNT) return;
  std::printf("Not written:\n");
  TargetNames other[WEATHER_TARGET_COUNT];
  list_weather_targets(variant(report) ? "" : VARIANT_SOURCE_SUFFIX, other);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    InsertOutcome outcome = report.outcomes[t];
    if (outcome == InsertOutcome::Written) continue;
    std::printf("  ");
    print_picture_name(report.targets[t].target_name);
    if (outcome == InsertOutcome::SourceMissing)
      print_missing_source(report, t, other[t]);
    else if (outcome == InsertOutcome::SourceUnreadable)
      std::printf(": its PNG file %s cannot be read (permission); allow reading it, or copy it "
                  "again\n",
                  report.targets[t].source_path);
    else if (outcome == InsertOutcome::OriginalNotSaved)
      std::printf(": %s\n", unsaved_original_in_words(report.save_failure));
    else
      std::printf(": %s\n", outcome_in_words(outcome));
  }
  if (other_names > 0)
    std::printf("The %s folder holds pictures named for %s.exe: start that program instead, or "
                "rename them.\n",
                SOURCE_FOLDER, other_program(report));
}
