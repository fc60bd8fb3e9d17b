/*
 * Leads a run in a window from check to question to writing. patch_in_window notes the state of
 * the files, lets check_run find what would be written, and asks only if there is something to
 * write. After Enter it compares the files with the noted state, tells the user of a change, and
 * calls patch_run, which decides for itself. The summary is printed both after a run and when the
 * check could not open the archive.
 */
#include "program/window_run.h"

#include <cstdint>
#include <cstdio>

#include "archive/archive_whereabouts.h"
#include "archive/weather_targets.h"
#include "program/before_the_question.h"
#include "program/console_text.h"
#include "program/console_window.h"
#include "program/plain_summary.h"
#include "runs/check_run.h"
#include "runs/patch_run.h"
#include "runs/wrapped_text.h"
#include "undo/undo_format.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

// What the run reads, as the system describes it without opening anything:
// a change between the check and the run shows in a size or a write time.
struct FileState {
  bool there = false;
  uint64_t size = 0;
  uint64_t written_at = 0;
};

// The archive, the undo file, then one place for each picture: target t is at 2 + t.
constexpr int WATCHED_FILES = WEATHER_TARGET_COUNT + 2;

struct FolderState {
  FileState files[WATCHED_FILES];
};

FileState state_of(const char* path) {
  FileState state;
#if defined(_WIN32)
  WIN32_FILE_ATTRIBUTE_DATA data;
  // A file that is not there keeps its zeros, so two absences compare as equal.
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return state;
  state.there = true;
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301.
  state.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
  state.written_at = (uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) |
                     data.ftLastWriteTime.dwLowDateTime;
#else
  struct stat status;
  if (stat(path, &status) != 0) return state;
  state.there = true;
  state.size = static_cast<uint64_t>(status.st_size);
  state.written_at = static_cast<uint64_t>(status.st_mtim.tv_sec) * 1000000000u +
                     static_cast<uint64_t>(status.st_mtim.tv_nsec);
#endif
  return state;
}

FolderState folder_state(const TargetNames targets[WEATHER_TARGET_COUNT]) {
  FolderState state;
  state.files[0] = state_of(ARCHIVE_PATH);
  state.files[1] = state_of(UNDO_FILE_PATH);
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) state.files[2 + t] = state_of(targets[t].source_path);
  return state;
}

bool same_state(const FolderState& a, const FolderState& b) {
  for (int f = 0; f < WATCHED_FILES; ++f) {
    const FileState &x = a.files[f], &y = b.files[f];
    if (x.there != y.there || x.size != y.size || x.written_at != y.written_at) return false;
  }
  return true;
}

bool wrote_or_holds_ours(const RunReport& report) {
  if (!report.targets_tried) return false;  // it stopped before its first target
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    if (report.results[t].outcome == InsertOutcome::Written) return true;
  return false;
}

}  // namespace

void print_summary_for_window(RunReport& report) {
  // The summary reads these two only for this opening, so the folders are not searched otherwise.
  if (report.opening == ArchiveOpening::NotLoaded) {
    report.archive_here = archive_name_taken_here();
    report.archive_above = archive_only_in_folder_above();
  }
  look_for_near_misses(&report, ".");
  char folder[4096];
  working_folder_name(folder, sizeof folder);
  print_plain_summary(report, folder);
}

int patch_in_window(const char* source_suffix, const char* program_name) {
  TargetNames targets[WEATHER_TARGET_COUNT];
  list_weather_targets(source_suffix, targets);
  // Must be taken before the check: a change made while it reads would otherwise go unnoticed.
  FolderState before = folder_state(targets);
  int width = console_line_width();
  CheckFindings found;
  // The check lets its lock go when it returns: nothing is held while the
  // window waits, and the application or another run may go on meanwhile.
  check_run(source_suffix, &found, width);
  if (found.opening != ArchiveOpening::Opened) {
    RunReport report;
    // The opening is enough: for all but Opened the summary returns before it reads any target's
    // result.
    report.opening = found.opening;
    print_summary_for_window(report);
    return 0;
  }
  // Also false when the undo file cannot be read, as check_run then sets would_write to 0.
  bool asking = found.would_write > 0;
  std::printf("\n");
  print_before_the_question(found, asking, width);
  if (!asking) {
    Paragraph words;
    add_text(&words, "A run would write nothing here now, so %s stays as it is.", ARCHIVE_PATH);
    print_wrapped(words, width, 0, 0);
    return 0;
  }
  std::printf("\n");
  if (!wait_for_enter("Press Enter to write these pictures into rm384a.dat, or close this window "
                      "to leave it as it is.")) {
    std::printf("Nothing was written.\n");
    return 0;
  }
  // The run decides afresh in any case; the user is told when what the
  // check showed may no longer hold.
  if (!same_state(before, folder_state(targets))) {
    Paragraph words;
    add_text(&words, "%s, %s or a picture in %s changed since the check:\nthe run decides "
                     "afresh, and the lines below say what it writes now.",
             ARCHIVE_PATH, UNDO_FILE_PATH, SOURCE_FOLDER);
    print_wrapped(words, width, 0, 0);
  }
  RunReport report;
  int status = patch_run(source_suffix, &report);
  print_summary_for_window(report);
  // Asked of the results, not of the status: a run that failed for some pictures may have written
  // others, and those can be undone.
  if (wrote_or_holds_ours(report)) {
    Paragraph words;
    add_text(&words, "To undo it, double-click restore.bat, or run %s --restore.", program_name);
    print_wrapped(words, width, 0, 0);
  }
  return status;
}
