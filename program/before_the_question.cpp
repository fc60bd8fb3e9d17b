/*
 * Condenses the findings of a check into a short block: a wrapped line for each reason why
 * pictures would be left unwritten, then one warning line for pictures smaller than their space.
 * print_before_the_question collects the targets as bit sets and groups them by the text that
 * reason_of gives. add_picture_runs then turns each set into names, with consecutive numbers
 * joined. Everything comes from the CheckFindings passed in; nothing is checked again here.
 */
#include "program/before_the_question.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runs/refused_source_words.h"

namespace {

constexpr int LINE_INDENT = 2;
constexpr int LINE_CONTINUATION = 4;
// A line for each reason: with more reasons than this the rest share one,
// so that the block fits a window of 30 rows however the sources differ.
constexpr int MOST_REASONS = 8;

// Why a target would not be written, in a few words that read right for
// one picture or several.
const char* reason_of(const Foreseen& foreseen) {
  // A blocker takes precedence over the outcome; only None goes on to the second switch. The texts
  // also serve as grouping keys, compared with strcmp, so outcomes with equal words, such as the
  // three about memory, share one line.
  switch (foreseen.blocked_by) {
    case Blocker::None: break;
    case Blocker::ArchiveNotWritable: return "rm384a.dat cannot be written";
    case Blocker::UndoFileNotWritable: return "rm384a.dat.weather-undo cannot be written";
    case Blocker::FolderNotWritable: return "no file can be made in this folder";
  }
  switch (foreseen.outcome) {
    case InsertOutcome::SourceUnreadable: return "PNG file cannot be read (permission)";
    case InsertOutcome::SourceNotAFile:
    case InsertOutcome::NotPng:
    case InsertOutcome::NotRgba: {
      const char* kind = refused_source_in_few_words(foreseen.refused);
      if (kind != nullptr) return kind;
      return foreseen.outcome == InsertOutcome::NotRgba ? "not RGBA" : "not a PNG file";
    }
    case InsertOutcome::DecodeFailed: return "PNG file damaged, or over 4096 pixels";
    case InsertOutcome::TooLargeForEntry: return "bigger than the picture it replaces";
    case InsertOutcome::NoReadStruct:
    case InsertOutcome::NoInfoStruct:
    case InsertOutcome::NoStorage: return "not enough memory";
    case InsertOutcome::EntryOutsideData: return "rm384a.dat is damaged there";
    case InsertOutcome::OriginalNotSaved: return "the original cannot be kept";
    case InsertOutcome::WriteFailed: return "writing fails";
    case InsertOutcome::Written:
    case InsertOutcome::NotInIndex:
    case InsertOutcome::SourceMissing: break;
  }
  return "see its line above";
}

// "weatherName003" of "data/infoeffect/weatherName003.cv2".
void picture_name(const char* target_name, char* name, size_t size) {
  const char* base = std::strrchr(target_name, '/');
  base = base == nullptr ? target_name : base + 1;
  // The dot is looked for after the last slash, so one in a folder name cuts nothing off; a name
  // without a dot is kept whole.
  const char* dot = std::strrchr(base, '.');
  size_t length = dot == nullptr ? std::strlen(base) : static_cast<size_t>(dot - base);
  std::snprintf(name, size, "%.*s", static_cast<int>(length), base);
}

// Two names of one series whose numbers follow each other.
bool follows(const char* earlier, const char* later) {
  size_t a = std::strlen(earlier), b = std::strlen(later);
  // The last three characters are taken as the number: weatherName009 and weatherName010 share
  // "weatherName", and 9 + 1 = 10. Going from 999 to 1000 changes the length and so starts a new
  // run.
  if (a != b || a < 3 || std::strncmp(earlier, later, a - 3) != 0) return false;
  return std::atoi(later + b - 3) == std::atoi(earlier + a - 3) + 1;
}

// The pictures of `set`, runs of numbers as "weatherName003-005".
void add_picture_runs(Paragraph* words, const TargetNames targets[WEATHER_TARGET_COUNT],
                      TargetSet set) {
  char previous[NAME_BUFFER_SIZE] = "", run_start[NAME_BUFFER_SIZE] = "";
  bool first = true;
  auto close_run = [&]() {
    // An empty `previous` means that no run is open yet, as at the first picture or for an empty
    // set.
    if (previous[0] == '\0') return;
    add_text(words, "%s%s", first ? "" : ", ", run_start);
    if (std::strcmp(run_start, previous) != 0)
      add_text(words, "-%s", previous + std::strlen(previous) - 3);
    first = false;
  };
  // Numbers 003, 004, 005 and 007 become "weatherName003-005, weatherName007": 007 does not follow
  // 005, so the first run is closed before run_start is overwritten, and the call after the loop
  // closes the last one. Only neighbours in target order are joined.
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(set & target_bit(t))) continue;
    char name[NAME_BUFFER_SIZE];
    picture_name(targets[t].target_name, name, sizeof name);
    if (previous[0] == '\0' || !follows(previous, name)) {
      close_run();
      std::memcpy(run_start, name, sizeof name);
    }
    std::memcpy(previous, name, sizeof name);
  }
  close_run();
}

void print_line(const Paragraph& words, int width) {
  print_wrapped(words, width, LINE_INDENT, LINE_CONTINUATION);
}

}  // namespace

void print_before_the_question(const CheckFindings& found, bool asking, int width) {
  TargetSet not_written = 0, smaller = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (found.foreseen[t].verdict == Verdict::NotWritten) not_written |= target_bit(t);
    if (found.foreseen[t].smaller) smaller |= target_bit(t);
  }
  if (not_written == 0 && smaller == 0) {
    if (asking) print_wrapped_text("In short: no picture would be refused, and none has a warning.",
                                   width, 0, 0);
    return;
  }
  print_wrapped_text("In short (the lines above say more of each picture, and what to do):",
                     width, 0, 0);
  TargetSet told = 0;
  int reasons = 0;
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    if (!(not_written & target_bit(t)) || (told & target_bit(t))) continue;
    const char* reason = reason_of(found.foreseen[t]);
    // With ten different reasons, seven get a line of their own and the eighth line takes every
    // target still untold, so no ninth can follow. With exactly eight, nothing is mixed and the
    // last line keeps its own reason.
    bool last_line = reasons + 1 == MOST_REASONS, mixed = false;
    TargetSet set = 0;
    // Starting at `t` misses nothing: each earlier target is either told already or not in
    // `not_written`.
    for (int other = t; other < WEATHER_TARGET_COUNT; ++other) {
      if (!(not_written & target_bit(other)) || (told & target_bit(other))) continue;
      bool same = std::strcmp(reason_of(found.foreseen[other]), reason) == 0;
      if (same || last_line) set |= target_bit(other);
      mixed |= !same && last_line;
    }
    if (mixed) reason = "for other reasons (on their lines above)";
    told |= set;
    ++reasons;
    Paragraph words;
    add_picture_runs(&words, found.targets, set);
    add_text(&words, ": not written, %s.", reason);
    print_line(words, width);
  }
  if (smaller != 0) {
    Paragraph words;
    add_text(&words, "Warning: ");
    add_picture_runs(&words, found.targets, smaller);
    add_text(&words, target_count(smaller) == 1
                         ? " is smaller than the space it replaces: it may look garbled."
                         : " are smaller than the spaces they replace: they may look garbled.");
    print_line(words, width);
  }
}
