/*
 * Holds the wording of each remedy once and appends it to a Paragraph, fitted to the start or the
 * middle of a sentence.
 */
#include "runs/remedy_words.h"

namespace {

const char* remedy_text(Remedy remedy) {
  switch (remedy) {
    case Remedy::ArchiveHeld: return "clear its read-only flag, or close the application";
    case Remedy::UndoFileHeld: return "clear its read-only flag, or close the program that holds it";
    case Remedy::NeedsRights:
      return "run the program from an administrator prompt, or copy the application to a folder "
             "you own";
    case Remedy::MoveUp:
      return "move the files from this folder (the programs, restore.bat, README.txt, and the "
             "weather folder if it is here) into that folder, next to rm384a.dat, then start "
             "the program there";
  }
  return "";
}

}  // namespace

void add_remedy(Paragraph* words, Remedy remedy, bool starts_sentence) {
  // The capital is worked out in ASCII: 'c' is 99, less 97 plus 65 gives 67, 'C'; text + 1 then
  // supplies "lear its read-only flag" and the rest.
  const char* text = remedy_text(remedy);
  // Every remedy starts with a lower-case ASCII letter.
  if (starts_sentence) add_text(words, "%c%s", text[0] - 'a' + 'A', text + 1);
  else add_text(words, "%s", text);
}
