/*
 * Turns an InsertOutcome into text in two registers: the short text on a target's line during the
 * run, and a full sentence with advice for the summary. The two group the outcomes differently, so
 * a new enumerator needs a case in both switches. Neither switch has a default, which lets a
 * compiler that checks enum switches report the gap.
 */
#include "patch/insert_outcome.h"

#include <cstdio>

// A missing or unreadable source is not counted here: those say that the file could not be had,
// not that its content or kind was wrong.
bool source_refused(InsertOutcome outcome) {
  return outcome == InsertOutcome::SourceNotAFile || outcome == InsertOutcome::NotPng ||
         outcome == InsertOutcome::NotRgba;
}

void print_outcome_text(InsertOutcome outcome, const char* source_path) {
  switch (outcome) {
    case InsertOutcome::Written: std::printf("OK"); return;
    case InsertOutcome::NotInIndex: std::printf("not found in datfile"); return;
    case InsertOutcome::EntryOutsideData: std::printf("bad entry in datfile"); return;
    case InsertOutcome::SourceMissing:
    case InsertOutcome::SourceUnreadable:
    // Three outcomes share this line, while outcome_in_words tells them apart.
    case InsertOutcome::SourceNotAFile: std::printf("input file '%s' not found", source_path); return;
    case InsertOutcome::NotPng: std::printf("read fail? 1"); return;
    case InsertOutcome::NoReadStruct: std::printf("read fail? 2"); return;
    case InsertOutcome::NoInfoStruct: std::printf("read fail? 3"); return;
    case InsertOutcome::DecodeFailed: std::printf("read fail? 4"); return;
    case InsertOutcome::NotRgba: std::printf("read fail? 5"); return;
    case InsertOutcome::TooLargeForEntry: std::printf("image too large for entry"); return;
    case InsertOutcome::NoStorage: std::printf("out of memory"); return;
    case InsertOutcome::WriteFailed: std::printf("write fail"); return;
    case InsertOutcome::OriginalNotSaved: std::printf("could not save the original"); return;
  }
}

const char* outcome_in_words(InsertOutcome outcome) {
  switch (outcome) {
    // Callers must not pass this null to a %s; print_plain_summary skips Written targets before it
    // asks for words.
    case InsertOutcome::Written: return nullptr;
    case InsertOutcome::NotInIndex: return "this archive has no such picture; nothing to do";
    case InsertOutcome::EntryOutsideData:
      return "the archive is damaged at this picture; bring back your copy of rm384a.dat";
    case InsertOutcome::SourceMissing: return "its PNG file is not there; the old picture stays";
    case InsertOutcome::SourceUnreadable:
      return "its PNG file cannot be read (permission); allow reading it, or copy it again";
    case InsertOutcome::SourceNotAFile:
      return "something that is no file has its PNG file's name; put the PNG picture in its place";
    case InsertOutcome::NotPng: return "its file is not a PNG picture; save it as PNG";
    case InsertOutcome::NoReadStruct:
    case InsertOutcome::NoInfoStruct:
    case InsertOutcome::NoStorage:
      return "there was not enough memory; close other programs and run again";
    case InsertOutcome::DecodeFailed:
      // Both causes arrive as one outcome: a source 5000 pixels wide breaks the limit of 4096 set
      // in read_png_pixels, and libpng raises an error for it just as for damaged data.
      return "its PNG file is damaged or larger than 4096 pixels; save it again";
    case InsertOutcome::NotRgba:
      return "its PNG file is not RGBA (red, green, blue and alpha); save it as RGBA";
    case InsertOutcome::TooLargeForEntry:
      return "the picture is bigger than the one it replaces; make it the same size";
    case InsertOutcome::WriteFailed:
      return "writing into rm384a.dat failed (is the disk full?); free space and run again";
    case InsertOutcome::OriginalNotSaved:
      return "its original could not be kept (folder not writable, disk full), so it was "
             "not written";
  }
  // Reached only by a value that is none of the enumerators.
  return nullptr;
}
