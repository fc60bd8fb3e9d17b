/*
 * Words the message for an undo file that a run cannot go by, from the journal's trust and, for an
 * unreadable file, its cause. untrusted_journal_words builds the text in a Paragraph for a caller
 * that wraps it, and print_untrusted_journal sends the same text to stdout with its own line
 * breaks.
 */
#include "runs/undo_file_words.h"

#include <cstdio>

#include "archive/weather_targets.h"

const char* unreadable_in_words(UnreadableCause cause) {
  switch (cause) {
    // Leaves the switch for the nullptr below, which tells the caller to give no reason at all.
    case UnreadableCause::Unknown: break;
    case UnreadableCause::NotPlainFile:
      return "it is a link or not a plain file, which this program never reads or writes "
             "through; put the undo file itself there";
    case UnreadableCause::HardLinked:
      return "it has a second name (a hard link), so every write to it would change another "
             "file too; copy it, delete it, and give the copy its name";
    case UnreadableCause::NoPermission:
      return "the system does not let it be opened (no permission, or another program holds "
             "it); try again once it can be read";
    case UnreadableCause::NotUndoFile: return "it is not an undo file of this program";
    case UnreadableCause::NewerRelease:
      return "it was written by a newer release of this program; keep it, and use that release";
    case UnreadableCause::ReadFailed: return "reading it failed";
    case UnreadableCause::NoMemory: return "out of memory";
  }
  return nullptr;
}

void untrusted_journal_words(const Journal& journal, Paragraph* words, bool for_wrapping) {
  add_text(words, "Could not read the saved originals in %s", UNDO_FILE_PATH);
  switch (journal.trust) {
    case JournalTrust::Trusted: add_text(words, ".\n"); return;
    case JournalTrust::Unreadable: {
      const char* why = unreadable_in_words(journal.file.cause);
      // Both conditions must test the same pointer, as a null one must not reach %s. With a cause
      // the line ends ": reading it failed."; without one the full stop follows the file name
      // directly.
      add_text(words, "%s%s.\n", why != nullptr ? ": " : "", why != nullptr ? why : "");
      return;
    }
    case JournalTrust::Empty:
      // The third %s is the gap between "back" and "from": a blank where the text is wrapped
      // later, since a line break there would force a new line in mid-sentence.
      add_text(words, ": it is empty or cut short inside its header, which no run leaves.\n"
                  "Nothing was written. If %s holds its original pictures (never patched, "
                  "or brought back%sfrom your copy), delete %s and run again.\n",
                  ARCHIVE_PATH, for_wrapping ? " " : "\n", UNDO_FILE_PATH);
      return;
    case JournalTrust::Unexplained: {
      // The count also picks the verb: 1 gives "1 picture holds", 3 gives "3 pictures hold".
      int unexplained = journal.legacy.unexplained;
      add_text(words, ": it is cut short after its last complete record, and %d %s bytes it cannot "
                  "tell from this program's.\nNothing was written. Run the program with "
                  "--restore, then bring back the rest of %s from your copy.\n",
                  unexplained, unexplained == 1 ? "picture holds" : "pictures hold", ARCHIVE_PATH);
      return;
    }
    case JournalTrust::Damaged:
      add_text(words, ": part of it is damaged or cut short.\nNothing was written. Run the program "
                  "with --restore, which puts back what can be checked.\n");
      return;
  }
}

void print_untrusted_journal(const Journal& journal) {
  Paragraph words;
  untrusted_journal_words(journal, &words, false);
  // fputs, not printf: the text is finished, and a percent sign in it must not be read as a
  // format.
  std::fputs(words.text, stdout);
}
