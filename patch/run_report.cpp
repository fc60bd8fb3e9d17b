/*
 * Prints the closing summary of a run from its RunReport. The causes that stop a whole run are
 * tested first and each returns with its own advice; only a run that got past them is counted
 * target by target. The outcomes and targets arrays share one index, so outcomes[t] belongs to
 * targets[t].
 */
#include "patch/run_report.h"

#include <cstdio>
#include <cstring>

namespace {

// "data/infoeffect/weatherName000.cv2" reads as "weatherName000".
void print_picture_name(const char* target_name) {
  const char* base = std::strrchr(target_name, '/');
  base = base == nullptr ? target_name : base + 1;
  // Searched from the base name on, so a dot in a folder's name does not cut the text. A name
  // without a dot is printed whole.
  const char* dot = std::strrchr(base, '.');
  int length = dot == nullptr ? static_cast<int>(std::strlen(base)) : static_cast<int>(dot - base);
  // The precision limits how much is printed, so the name needs no copy of its own.
  std::printf("%.*s", length, base);
}

}  // namespace

void print_plain_summary(const RunReport& report, const char* folder) {
  std::printf("\nSummary: ");
  // RunReport gives its outcomes no starting value, so they may be read only after a run that
  // filled them; the early returns keep the other cases away from them.
  switch (report.opening) {
    case ArchiveOpening::NotLoaded:
      std::printf("no picture was written. There is no readable rm384a.dat in the folder\n"
                  "  %s\n"
                  "Put this program in the application's folder, next to rm384a.dat, and start "
                  "it there.\n",
                  folder);
      return;
    case ArchiveOpening::NotWritable:
      std::printf("no picture was written: rm384a.dat cannot be changed (it is read-only, in use,\n"
                  "or the folder needs administrator rights). Close the application and try "
                  "again.\n");
      return;
    case ArchiveOpening::OtherRun:
      std::printf("no picture was written: the program is already running on this archive.\n"
                  "Wait until it has finished, then start it again.\n");
      return;
    case ArchiveOpening::Opened: break;
  }
  if (report.undo_unreadable) {
    std::printf("no picture was written: the file rm384a.dat.weather-undo, which keeps the\n"
                "original pictures, is damaged. Run the program with --restore first.\n");
    return;
  }
  int written = 0;
  // The comparison adds 1 for a written picture and 0 for another.
  for (InsertOutcome outcome : report.outcomes) written += outcome == InsertOutcome::Written;
  std::printf("%d of %d pictures were written.\n", written, WEATHER_TARGET_COUNT);
  if (written == WEATHER_TARGET_COUNT) return;
  std::printf("Not written:\n");
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    // Skipping these also keeps the null that outcome_in_words gives for Written away from the %s
    // below.
    if (report.outcomes[t] == InsertOutcome::Written) continue;
    std::printf("  ");
    print_picture_name(report.targets[t].target_name);
    // Handled apart from the other outcomes because its text names the path where the PNG was
    // expected.
    if (report.outcomes[t] == InsertOutcome::SourceMissing)
      std::printf(": its PNG file %s is not there; the old picture stays\n",
                  report.targets[t].source_path);
    else
      std::printf(": %s\n", outcome_in_words(report.outcomes[t]));
  }
}
