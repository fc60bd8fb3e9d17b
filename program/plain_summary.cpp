/*
 * Puts the report of a finished run into words on standard output. What stopped the whole run
 * comes first: an archive that could not be opened, an undo file that could not be used, a picture
 * folder that is not there; each of these prints its own text and returns. A run that gets past
 * them has its results counted for the headline, then one paragraph for each cause and a warning
 * for small pictures. Text with values in it is gathered in a Paragraph and broken to the width
 * when printed.
 */
#include "program/plain_summary.h"

#include <cstdio>
#include <string>

#include "archive/entry_layout.h"
#include "program/console_text.h"
#include "runs/near_misses.h"
#include "runs/refused_source_words.h"
#include "runs/remedy_words.h"
#include "runs/target_verdict.h"
#include "runs/wrapped_text.h"

namespace {

// A cause's line starts indented under the first line; its continuation
// deeper, so that each cause reads as one.
constexpr int CAUSE_INDENT = 2;
constexpr int CAUSE_CONTINUATION = 4;

// Why the originals could not be kept, as far as the system said, and what to do.
void add_unsaved_originals(Paragraph* words, SaveFailure failure, bool one) {
  // The paragraph grows in three pieces: this subject, the cause from the first switch, and the
  // advice from the second. One picture and a full disk give "its original could not be kept: the
  // disk is full, so it was not written. Free some space on it, then start this program again."
  add_text(words, "%s could not be kept: ", one ? "its original" : "their originals");
  switch (failure) {
    case SaveFailure::FileNotWritable:
      add_text(words, "%s cannot be written %s", UNDO_FILE_PATH, READ_ONLY_OR_HELD);
      break;
    case SaveFailure::FolderNotWritable:
      add_text(words, "no file can be made in this folder (it is read-only, or needs administrator "
                      "rights)");
      break;
    case SaveFailure::LeftoverHeld:
      add_text(words, "%s, left by a run that was stopped, cannot be removed while another program "
                      "holds it",
               NEW_UNDO_FILE_PATH);
      break;
    case SaveFailure::DiskFull: add_text(words, "the disk is full"); break;
    // None shares the general wording, so that the sentence is whole even when no cause was
    // recorded.
    case SaveFailure::None:
    case SaveFailure::Other:
      add_text(words, "the undo file could not be written (folder not writable, disk full)");
      break;
  }
  add_text(words, ", so %s not written.", one ? "it was" : "they were");
  // The same value is gone through again because the advice has to follow the consequence, which
  // reads alike for every cause.
  switch (failure) {
    case SaveFailure::FileNotWritable:
      add_text(words, " ");
      // The last argument is true where the remedy begins a sentence, as here after a full stop,
      // and false where it goes on after a comma.
      add_remedy(words, Remedy::UndoFileHeld, true);
      add_text(words, ", then start this program again.");
      return;
    case SaveFailure::FolderNotWritable:
      add_text(words, " ");
      add_remedy(words, Remedy::NeedsRights, true);
      add_text(words, ".");
      return;
    case SaveFailure::LeftoverHeld:
      add_text(words, " Close that program, or delete the file, then start this program again.");
      return;
    case SaveFailure::DiskFull:
      add_text(words, " Free some space on it, then start this program again.");
      return;
    // Without a known cause there is no advice to give: the text ends at "not written."
    case SaveFailure::None:
    case SaveFailure::Other: return;
  }
}

// The folder stands on a line of its own outside the wrapped paragraphs, so a name with blanks in
// it is not broken at one of them.
void print_folder_line(const char* folder) {
  std::printf("  ");
  print_console_text(folder);
  std::printf("\n");
}

// Targets not written for the same reason share a line: sources of one kind
// too, whatever their sizes.
int cause_of(const RunReport& report, int t) {
  // Packs outcome, near miss and refused kind into one number: outcome 2, near miss 1 and kind 3
  // give (2 * 8 + 1) * 32 + 3 = 547. Two keys are equal only when all three parts are, as long as
  // near misses stay below 8 and kinds below 32. An enum that outgrows its factor would put
  // different causes on one line.
  return (static_cast<int>(report.results[t].outcome) * 8 +
          static_cast<int>(report.near_misses.targets[t])) * 32 +
         static_cast<int>(report.results[t].refused.kind);
}

// The refused sources of `set`, all of one kind, with their size when they
// share it.
bool add_refused_kind(Paragraph* words, const RunReport& report, int t, TargetSet set) {
  // A copy of t's refusal gives the kind for the whole set; only its size is dropped when another
  // member differs. With 800 x 600 and 640 x 480 it ends as 0 x 0.
  RefusedSource shared = report.results[t].refused;
  // Starting at t is enough: print_causes makes t the lowest target of its set.
  for (int other = t; other < WEATHER_TARGET_COUNT; ++other)
    if ((set & target_bit(other)) && (report.results[other].refused.width != shared.width ||
                                      report.results[other].refused.height != shared.height))
      shared.width = shared.height = 0;
  // A width of 0 can also mean that t came without a size. Only a width that was there and got
  // cleared in the loop counts as a difference.
  bool sizes_differ = shared.width == 0 && report.results[t].refused.width != 0;
  // On false the full stop is left out too: add_cause then ends the sentence with the general
  // words for the outcome.
  if (!add_refused_source_words(words, shared, target_count(set) > 1, sizes_differ)) return false;
  add_text(words, ".");
  return true;
}

// The words for the pictures of `set`, all with the outcome of target t.
void add_cause(Paragraph* words, const RunReport& report, int t, TargetSet set) {
  // Target t speaks for the whole set: print_causes groups by cause_of, so the outcome, the near
  // miss and the refused kind are the same for all its members.
  InsertOutcome outcome = report.results[t].outcome;
  NearMiss miss = report.near_misses.targets[t];
  // This has to come before the picture names are added: the near-miss sentence gets the set
  // itself and makes up the whole paragraph.
  if (outcome == InsertOutcome::SourceMissing && miss != NearMiss::None) {
    add_near_miss_sentence(words, report.near_misses, miss, set, report.targets, report.source_suffix);
    return;
  }
  bool one = target_count(set) == 1;
  // The path of the lowest target: the exact file when the set holds one picture, and only an
  // example ("such as") when it holds more.
  const char* path = report.targets[t].source_path;
  add_picture_names(words, report.targets, set);
  add_text(words, ": ");
  switch (outcome) {
    case InsertOutcome::SourceMissing:
      if (one) add_text(words, "its PNG file %s is not there; the old picture stays.", path);
      else
        add_text(words, "their PNG files are not there (such as %s); the old pictures stay.", path);
      return;
    case InsertOutcome::SourceUnreadable:
      if (one)
        add_text(words, "its PNG file %s cannot be read (permission); allow reading it, or copy "
                        "it again.",
                 path);
      else
        add_text(words, "their PNG files cannot be read (permission; such as %s); allow reading "
                        "them, or copy them again.",
                 path);
      return;
    case InsertOutcome::OriginalNotSaved:
      // The save failure is kept once for the run, not for each target, so it holds for every
      // picture with this outcome.
      add_unsaved_originals(words, report.save_failure, one);
      return;
    case InsertOutcome::NotPng:
    case InsertOutcome::NotRgba:
    case InsertOutcome::SourceNotAFile:
      if (add_refused_kind(words, report, t, set)) return;
      // No words for this refusal: the general ones below are used.
      break;
    default: break;
  }
  const char* in_words = outcome_in_words(outcome);
  // The words depend on the outcome alone, not on how many pictures share it, hence "for each, "
  // before them when there are several. The null test matters, since printing a null pointer with
  // %s is undefined.
  add_text(words, "%s%s.", one ? "" : "for each, ", in_words != nullptr ? in_words : "");
}

void print_causes(const RunReport& report, int width) {
  // Targets that already stand in a printed line. If 0, 2 and 3 share a cause, t = 0 gathers all
  // three, and the loop passes over 2 and 3 when it gets to them.
  TargetSet told = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (report.results[t].outcome == InsertOutcome::Written || (told & target_bit(t))) continue;
    TargetSet set = 0;
    // Lower targets need no look: one with the same cause would have taken t into its own set, and
    // t would have been skipped above.
    for (int other = t; other < WEATHER_TARGET_COUNT; ++other)
      if (report.results[other].outcome != InsertOutcome::Written &&
          cause_of(report, other) == cause_of(report, t))
        set |= target_bit(other);
    told |= set;
    Paragraph words;
    add_cause(&words, report, t, set);
    print_wrapped(words, width, CAUSE_INDENT, CAUSE_CONTINUATION);
  }
}

// The pictures in the archive now that leave a row of theirs or more of
// their space unused.
void print_smaller_pictures(const RunReport& report, int width) {
  TargetSet smaller = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    // The size is used only once the outcome is known to be Written; the && keeps spare_rows from
    // being asked about a picture that did not go in.
    const PictureSize& size = report.results[t].size;
    if (report.results[t].outcome == InsertOutcome::Written &&
        spare_rows(size.width, size.height, size.room) > 0)
      smaller |= target_bit(t);
  }
  // With an empty set the warning would name no picture.
  if (smaller == 0) return;
  Paragraph words;
  add_text(&words, "Warning: ");
  add_picture_names(&words, report.targets, smaller);
  if (target_count(smaller) == 1) {
    // Finds the number of the single target in the set. The loop ends because one bit is known to
    // be set here.
    int t = 0;
    while (!(smaller & target_bit(t))) ++t;
    add_text(&words, " (%u x %u pixels) is smaller than the space it replaces: it will look "
                     "garbled unless the original is that small too.",
             report.results[t].size.width, report.results[t].size.height);
  } else {
    add_text(&words, " are smaller than the spaces they replace: they will look garbled unless the "
                     "originals are that small too (--check shows their sizes).");
  }
  print_wrapped(words, width, 0, 0);
}

void print_paragraph(const char* text, int width) { print_wrapped_text(text, width, 0, 0); }

// "C:\Games" of "C:\Games\weather-name-patcher"; a root stays as it is.
std::string folder_above(const char* folder) {
  // The name must come without a separator at its end, or only that separator would be cut off.
  // Looking at single bytes is right for UTF-8, where neither separator can be part of a longer
  // character.
  std::string above = folder;
  size_t last = above.find_last_of("\\/");
  if (last == std::string::npos) return above;
  // In "C:\Games" the last separator is at 2 after a colon, so three characters stay: "C:\". In
  // "/games" it is at 0 and "/" stays. Without the separator "C:" would not name the root, and "/"
  // would become empty.
  bool root = last == 0 || (last == 2 && above[1] == ':');
  return above.substr(0, root ? last + 1 : last);
}

}  // namespace

// Nothing here looks at the disk: the near misses, and archive_here and archive_above for an
// archive that was not loaded, must be in the report before the call.
void print_plain_summary(const RunReport& report, const char* folder, int width) {
  // Asked once, so that all paragraphs are broken at the same width.
  if (width <= 0) width = console_line_width();
  std::printf("\n");
  switch (report.opening) {
    case ArchiveOpening::NotLoaded:
      if (report.archive_here) {
        print_paragraph("Summary: no picture was written. The file rm384a.dat in the folder", width);
        print_folder_line(folder);
        print_paragraph("cannot be read as the application's archive: another program may be "
                        "using it (is the application running?), this user may not read it, or "
                        "it is damaged or another file of that name. Close the application and "
                        "start this program again; if that does not help, put back your copy of "
                        "rm384a.dat.",
                        width);
        return;
      }
      // No full stop at the end: the folder's line completes the sentence, and "but the folder
      // above it holds one" may carry it on.
      print_paragraph("Summary: no picture was written. There is no readable rm384a.dat in the "
                      "folder",
                      width);
      print_folder_line(folder);
      if (report.archive_above) {
        print_paragraph("but the folder above it holds one:", width);
        print_folder_line(folder_above(folder).c_str());
        Paragraph words;
        add_remedy(&words, Remedy::MoveUp, true);
        add_text(&words, ".");
        print_wrapped(words, width, 0, 0);
        return;
      }
      print_paragraph("Put this program in the application's folder, next to rm384a.dat, and "
                      "start it there.",
                      width);
      return;
    // The braces are needed: without them the later cases would jump past the construction of
    // words, which C++ does not allow.
    case ArchiveOpening::NotWritable: {
      Paragraph words;
      add_text(&words, "Summary: no picture was written: %s cannot be changed (it is read-only, in "
                       "use, or the folder needs administrator rights). ",
               ARCHIVE_PATH);
      add_remedy(&words, Remedy::ArchiveHeld, true);
      add_text(&words, ", and try again; where the folder needs administrator rights, ");
      add_remedy(&words, Remedy::NeedsRights, false);
      add_text(&words, ".");
      print_wrapped(words, width, 0, 0);
      return;
    }
    case ArchiveOpening::OtherProgram:
      print_paragraph("Summary: no picture was written: another program has locked rm384a.dat "
                      "(is the application running?). Close it, then start this program again.",
                      width);
      return;
    // The advice has to be true for both holders of the lock: waiting is right for a run, closing
    // for the application.
    case ArchiveOpening::OtherRunOrProgram:
      print_paragraph("Summary: no picture was written: another run of the program, or another "
                      "program, is working on rm384a.dat. Wait until it has finished (or close "
                      "the application), then start this program again.",
                      width);
      return;
    case ArchiveOpening::OtherRun:
      print_paragraph("Summary: no picture was written: the program is already running on this "
                      "archive. Wait until it has finished, then start it again.",
                      width);
      return;
    case ArchiveOpening::Replaced:
      print_paragraph("Summary: no picture was written: rm384a.dat was replaced by another file "
                      "each time the program opened it (is the application being updated?). "
                      "Start this program again once that has finished.",
                      width);
      return;
    case ArchiveOpening::Opened: break;
  }
  // The advice here is to wait and start again; --restore is not named, since it is this file that
  // cannot be opened.
  if (report.undo_not_opened) {
    print_paragraph("Summary: no picture was written: rm384a.dat.weather-undo, which keeps the "
                    "original pictures, cannot be opened now: another program (a backup or sync "
                    "tool) may hold it, or this user may not read it. Start the program again "
                    "once it is free.",
                    width);
    return;
  }
  if (report.undo_unreadable) {
    // --restore is named only where it would put something back.
    print_paragraph(report.restore_helps
                        ? "Summary: no picture was written: the file rm384a.dat.weather-undo, "
                          "which keeps the original pictures, could not be read (see the line "
                          "above). Run the program with --restore first."
                        : "Summary: no picture was written: the file rm384a.dat.weather-undo, "
                          "which keeps the original pictures, could not be read; the line above "
                          "says why.",
                    width);
    return;
  }
  VerdictCounts counts;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t)
    count_verdict(&counts, verdict_of(report.results[t].outcome, report.results[t].in_place));
  int written = counts.written, in_place = counts.in_place;
  // Everything else counts here, a missing source or a missing entry too, so the three numbers add
  // up to all targets. It is therefore not the same as counts.not_written, which the check prints
  // beside separate counts for those two.
  int not_written = WEATHER_TARGET_COUNT - written - in_place;
  // When a near miss was found, the cause lines can say where the pictures are, which helps more
  // than asking for a new folder.
  bool no_folder = report.near_misses.source_folder_missing && !found_any(report.near_misses);
  if (written == 0 && in_place == 0 && no_folder) {
    Paragraph words;
    add_text(&words, "Summary: no picture was written: there is no folder named %s in",
             SOURCE_FOLDER);
    print_wrapped(words, width, 0, 0);
    print_folder_line(folder);
    Paragraph what;
    add_text(&what, "Put the PNG files into a folder named %s beside rm384a.dat, then start the "
                    "program again.",
             SOURCE_FOLDER);
    print_wrapped(what, width, 0, 0);
    return;
  }
  Paragraph headline;
  add_text(&headline, "Summary: ");
  if (in_place == WEATHER_TARGET_COUNT) {
    add_text(&headline, "nothing was written: all %d hold these pictures already",
             WEATHER_TARGET_COUNT);
  } else {
    // With 12 targets, 9 written, 1 in place and 2 left over, this gives "9 of 12 pictures were
    // written; 1 holds its picture already; 2 were not written:". With none written and 1 in place
    // it gives "nothing was written: 1 holds its picture already; 11 were not written:".
    if (written > 0)
      add_text(&headline, "%d of %d pictures were written", written, WEATHER_TARGET_COUNT);
    else
      add_text(&headline, "%s", in_place > 0 ? "nothing was written" : "no picture was written");
    const char* joint = written > 0 ? "; " : ": ";
    if (in_place == 1) add_text(&headline, "%s1 holds its picture already", joint);
    else if (in_place > 1)
      add_text(&headline, "%s%d hold these pictures already", joint, in_place);
    // Left out when every picture failed: "no picture was written" has said it.
    if (not_written > 0 && (written > 0 || in_place > 0))
      add_text(&headline, "; %d %s not written", not_written, not_written == 1 ? "was" : "were");
  }
  add_text(&headline, not_written > 0 ? ":" : ".");
  print_wrapped(headline, width, 0, 0);
  // Comes after the headline because it takes back part of it, and does not return: the causes of
  // the other pictures are still told.
  if (report.not_on_disk)
    print_paragraph("But the disk reported an error while keeping them: they may be lost. Check "
                    "the disk, then start the program again.",
                    width);
  // These are the lines that a colon at the end of the headline leads to. Both calls print nothing
  // when they have nothing to tell.
  print_causes(report, width);
  print_smaller_pictures(report, width);
}
