// The program in a console window of its own, as a double-click starts it:
// the check first, a question, the run, how to undo it; and, started from a
// prompt or with its streams redirected, none of that.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_checks.h"
#include "archive/entry_access.h"
#include "program/before_the_question.h"
#include "support/files.h"
#include "support/own_console.h"
#include "support/run_program.h"
#include "support/sample_folder.h"
#include "support/stdout_redirect.h"

namespace {

const char* const QUESTION =
    "Press Enter to write these pictures into rm384a.dat, or close this window to leave it as it "
    "is.";
const char* const CLOSING = "Press Enter to close this window.";
const char* const UNDO_LINE =
    "To undo it, double-click restore.bat, or run weather-name-patcher --restore.";
const char* const CHANGED_LINE =
    "rm384a.dat, rm384a.dat.weather-undo or a picture in weather changed since the check";
const char* const MOVED_LINE =
    "Working in the program's folder, which holds rm384a.dat; the folder it started in has none:";

std::vector<uint8_t> expected_after_full_run(const SampleFolder& sample) {
  std::vector<uint8_t> bytes = sample.archive.bytes;
  for (size_t t = 0; t < sample.targets.size(); ++t)
    if (sample.targets[t].target_name != SKIPPED_TARGET)
      store_in_entry(bytes, sample.records[t], 17, bgra_block(sample.pictures[t]));
  return bytes;
}

// A copy of the base program in `folder`, as a user puts it beside rm384a.dat.
std::string copy_of_program(const std::string& folder) {
  std::string copy = folder + "/" + BASE_PROGRAM.substr(BASE_PROGRAM.find_last_of("/\\") + 1);
  write_file(copy, read_file(BASE_PROGRAM));
#if !defined(_WIN32)
  chmod(copy.c_str(), 0755);
#endif
  return copy;
}

// Started from a prompt, a script or another program, with its streams not
// a console: a run prints only its own lines and never waits.
TEST(ConsoleWindow, PlainRunsNeitherAskNorMove) {
  RunOptions options;
  options.input_never_ends = true;
  options.timeout_seconds = 60;
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  ProgramRun run = run_program({BASE_PROGRAM}, folder.path, options);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, expected_run_output("", "OK\n"));
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected_after_full_run(sample));

  // The program lies beside an archive, the run starts elsewhere: it keeps
  // the folder it was started in.
  TempFolder started_in, beside;
  SampleFolder other = write_sample_folder(beside.path, "");
  std::string copy = copy_of_program(beside.path);
  run = run_program({copy}, started_in.path, options);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Opening rm384a.dat ... Could not load data file.\n");
  EXPECT_TRUE(read_file(beside / "rm384a.dat") == other.archive.bytes);
  EXPECT_FALSE(file_exists(beside / UNDO_FILE));
}

std::string block_of(const CheckFindings& found, bool asking, int width) {
  struct Call {
    const CheckFindings* found;
    bool asking;
    int width;
  } call{&found, asking, width};
  TempFolder capture;
  return capture_stdout(
      [](void* context) {
        Call* c = static_cast<Call*>(context);
        print_before_the_question(*c->found, c->asking, c->width);
      },
      &call, capture / "out");
}

CheckFindings all_would_be_written() {
  CheckFindings found;
  found.opening = ArchiveOpening::Opened;
  list_weather_targets("", found.targets);
  for (Foreseen& target : found.foreseen) {
    target.verdict = Verdict::Written;
    target.outcome = InsertOutcome::Written;
  }
  found.would_write = WEATHER_TARGET_COUNT;
  return found;
}

void refuse(CheckFindings* found, int t, InsertOutcome outcome, SourceKind kind = SourceKind::Unknown) {
  found->foreseen[t].verdict = Verdict::NotWritten;
  found->foreseen[t].outcome = outcome;
  found->foreseen[t].refused = kind;
}

size_t rows_of(const std::string& text) { return count_of(text, "\n"); }

// Right above the question: every picture that would not be written, by
// reason, and every warning, so that none has scrolled away when it comes.
TEST(ConsoleWindow, TheQuestionComesWithWhatMatters) {
  CheckFindings clean = all_would_be_written();
  clean.foreseen[4].verdict = Verdict::NoSource;  // the count line and the hints tell of these
  clean.foreseen[4].outcome = InsertOutcome::SourceMissing;
  EXPECT_EQ(block_of(clean, true, 1000),
            "In short: no picture would be refused, and none has a warning.\n");
  EXPECT_EQ(block_of(clean, false, 1000), "");

  CheckFindings found = all_would_be_written();
  for (int t : {3, 4, 5, 9, 10, 11}) refuse(&found, t, InsertOutcome::NotPng, SourceKind::Jpeg);
  refuse(&found, 6, InsertOutcome::SourceUnreadable);
  refuse(&found, 17, InsertOutcome::NotRgba, SourceKind::Rgb);
  refuse(&found, 18, InsertOutcome::TooLargeForEntry);
  found.foreseen[20].smaller = true;
  EXPECT_EQ(block_of(found, true, 1000),
            "In short (the lines above say more of each picture, and what to do):\n"
            "  weatherName003-005, weatherName009-010, weatherName012: not written, a JPEG "
            "picture renamed to .png.\n"
            "  weatherName006: not written, PNG file cannot be read (permission).\n"
            "  weatherNameB000: not written, an RGB PNG without alpha, not RGBA.\n"
            "  weatherNameB001: not written, bigger than the picture it replaces.\n"
            "  Warning: weatherNameB003 is smaller than the space it replaces: it may look "
            "garbled.\n");
  // Where nothing would be written, the window asks nothing, but still says why.
  EXPECT_EQ(block_of(found, false, 1000), block_of(found, true, 1000));

  // Where the archive cannot be written, that is the reason of every one.
  CheckFindings blocked = all_would_be_written();
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    refuse(&blocked, t, InsertOutcome::OriginalNotSaved);
    blocked.foreseen[t].blocked_by = Blocker::ArchiveNotWritable;
  }
  EXPECT_EQ(block_of(blocked, false, 1000),
            "In short (the lines above say more of each picture, and what to do):\n"
            "  weatherName000-010, weatherName012-017, weatherNameB000-014: not written, "
            "rm384a.dat cannot be written.\n");

  blocked = all_would_be_written();
  for (int t : {0, 1}) {
    refuse(&blocked, t, InsertOutcome::OriginalNotSaved);
    blocked.foreseen[t].blocked_by = Blocker::UndoFileNotWritable;
  }
  refuse(&blocked, 2, InsertOutcome::OriginalNotSaved);  // the undo file could not keep it
  EXPECT_EQ(block_of(blocked, true, 1000),
            "In short (the lines above say more of each picture, and what to do):\n"
            "  weatherName000-001: not written, rm384a.dat.weather-undo cannot be written.\n"
            "  weatherName002: not written, the original cannot be kept.\n");

  // 32 sources, each of another kind than the next, and as many warned of:
  // the block still leaves room for the count line, the hints and the
  // question in a window of 30 rows at 80 columns.
  const SourceKind kinds[] = {SourceKind::Jpeg,    SourceKind::Gif,       SourceKind::Bmp,
                              SourceKind::Riff,    SourceKind::Text,      SourceKind::Empty,
                              SourceKind::Palette, SourceKind::Grey,      SourceKind::Rgb,
                              SourceKind::Folder,  SourceKind::CutShortPng, SourceKind::OtherData};
  CheckFindings mixed = all_would_be_written();
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    SourceKind kind = kinds[t % 12];
    refuse(&mixed, t,
           kind == SourceKind::Folder ? InsertOutcome::SourceNotAFile
           : kind >= SourceKind::Palette ? InsertOutcome::NotRgba : InsertOutcome::NotPng,
           kind);
    mixed.foreseen[t].smaller = t % 2 == 0;
  }
  std::string block = block_of(mixed, true, 79);
  EXPECT_LE(longest_line(block), 79u) << block;
  EXPECT_LE(rows_of(block), 22u) << block;
  EXPECT_NE(block.find("for other reasons (on their lines above).\n"),
            std::string::npos)
      << block;
}

#if defined(_WIN32)

struct WindowRun {
  OwnConsole console;
  WindowRun() = default;
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;
  ~WindowRun() { release_own_console(&console); }
};

void start_window(WindowRun* window, const std::string& program, const std::string& folder,
                  int columns = 200) {
  std::string why;
  ASSERT_TRUE(start_in_own_console(&window->console, {program}, folder, &why, columns)) << why;
}


std::string text_before(const std::string& screen, const std::string& marker) {
  return screen.substr(0, screen.find(marker));
}

std::string text_after(const std::string& screen, const std::string& marker) {
  size_t at = screen.find(marker);
  return at == std::string::npos ? std::string() : screen.substr(at + marker.size());
}

TEST(ConsoleWindow, ShowsTheCheckAsksThenWritesAndTellsHowToUndo) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  WindowRun window;
  start_window(&window, BASE_PROGRAM, folder.path);
  ASSERT_TRUE(wait_for_screen_text(&window.console, QUESTION, CLOSING)) << console_screen(window.console);
  std::string asked = console_screen(window.console);
  EXPECT_EQ(asked.rfind("Opening rm384a.dat ... OK\nChecking images (nothing is written):\n", 0),
            0u)
      << asked;
  EXPECT_NE(asked.find("\n32 would be written, "), std::string::npos)
      << asked;
  EXPECT_EQ(asked.find("Inserting images:"), std::string::npos) << asked;
  // Nothing is written while it asks.
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));

  type_into_console(&window.console, "\r");
  ASSERT_TRUE(wait_for_screen_text(&window.console, CLOSING)) << console_screen(window.console);
  std::string screen = console_screen(window.console);
  std::string after = text_after(screen, QUESTION);
  EXPECT_NE(after.find("Inserting images:\n"), std::string::npos) << screen;
  EXPECT_NE(after.find("\nSummary: "), std::string::npos) << screen;
  EXPECT_EQ(after.find(CHANGED_LINE), std::string::npos) << screen;
  EXPECT_NE(text_before(after, CLOSING).find(UNDO_LINE), std::string::npos) << screen;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected_after_full_run(sample));
  type_into_console(&window.console, "\r");
  EXPECT_EQ(finish_own_console(&window.console), 0);
}

TEST(ConsoleWindow, EndOfInputAtTheQuestionWritesNothing) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  WindowRun window;
  start_window(&window, BASE_PROGRAM, folder.path);
  ASSERT_TRUE(wait_for_screen_text(&window.console, QUESTION, CLOSING)) << console_screen(window.console);
  type_into_console(&window.console, "\x1a\r");  // Ctrl+Z, Enter
  ASSERT_TRUE(wait_for_screen_text(&window.console, CLOSING)) << console_screen(window.console);
  std::string after = text_after(console_screen(window.console), QUESTION);
  EXPECT_NE(after.find("Nothing was written.\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("Inserting images:"), std::string::npos) << after;
  EXPECT_EQ(after.find(UNDO_LINE), std::string::npos) << after;
  type_into_console(&window.console, "\r");
  EXPECT_EQ(finish_own_console(&window.console), 0);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

TEST(ConsoleWindow, ClosingTheWindowAtTheQuestionWritesNothing) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  WindowRun window;
  start_window(&window, BASE_PROGRAM, folder.path);
  ASSERT_TRUE(wait_for_screen_text(&window.console, QUESTION, CLOSING)) << console_screen(window.console);
  close_own_console(&window.console);
  finish_own_console(&window.console);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// While the window asks, another run patches the folder: it finds no lock of
// the window's, and the window's run, deciding afresh, says that things
// changed and writes nothing the other has written already.
TEST(ConsoleWindow, HoldsNoLockWhileItAsksAndSaysWhatChanged) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  WindowRun window;
  start_window(&window, BASE_PROGRAM, folder.path);
  ASSERT_TRUE(wait_for_screen_text(&window.console, QUESTION, CLOSING)) << console_screen(window.console);
  ProgramRun other = run_program({BASE_PROGRAM}, folder.path);
  EXPECT_EQ(other.out, expected_run_output("", "OK\n"));
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  std::vector<uint8_t> undo_file = read_file(folder / UNDO_FILE);
  ASSERT_TRUE(patched == expected_after_full_run(sample));

  type_into_console(&window.console, "\r");
  ASSERT_TRUE(wait_for_screen_text(&window.console, CLOSING)) << console_screen(window.console);
  std::string after = text_after(console_screen(window.console), QUESTION);
  size_t changed = after.find(std::string(CHANGED_LINE) +
                              ":\nthe run decides afresh, and the lines below say what it "
                              "writes now.\n");
  EXPECT_NE(changed, std::string::npos) << after;
  EXPECT_LT(changed, after.find("Opening rm384a.dat ... OK\nInserting images:\n")) << after;
  type_into_console(&window.console, "\r");
  EXPECT_EQ(finish_own_console(&window.console), 0);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
}

// The undo file is damaged while the window asks: the run stops before its
// first picture and writes nothing, so there is nothing to undo either.
TEST(ConsoleWindow, ARunThatStoppedTellsNothingOfUndoing) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  ASSERT_EQ(run_program({BASE_PROGRAM}, folder.path).exit_status, 0);
  write_other_pictures(folder.path, sample, "", 17);
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  WindowRun window;
  start_window(&window, BASE_PROGRAM, folder.path);
  ASSERT_TRUE(wait_for_screen_text(&window.console, QUESTION, CLOSING)) << console_screen(window.console);
  write_file(folder / UNDO_FILE, std::vector<uint8_t>(4096, 'x'));
  type_into_console(&window.console, "\r");
  ASSERT_TRUE(wait_for_screen_text(&window.console, CLOSING)) << console_screen(window.console);
  std::string after = text_after(console_screen(window.console), QUESTION);
  EXPECT_NE(after.find("Summary: no picture was written"), std::string::npos) << after;
  EXPECT_EQ(after.find(UNDO_LINE), std::string::npos) << after;
  type_into_console(&window.console, "\r");
  EXPECT_EQ(finish_own_console(&window.console), 0);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
}

// Every picture is in place already: there is nothing to ask.
TEST(ConsoleWindow, AsksNothingWhenNothingWouldBeWritten) {
  TempFolder folder;
  write_sample_folder(folder.path, "");
  ASSERT_EQ(run_program({BASE_PROGRAM}, folder.path).exit_status, 0);
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  std::vector<uint8_t> undo_file = read_file(folder / UNDO_FILE);
  WindowRun window;
  start_window(&window, BASE_PROGRAM, folder.path);
  ASSERT_TRUE(wait_for_screen_text(&window.console, CLOSING)) << console_screen(window.console);
  std::string screen = console_screen(window.console);
  EXPECT_NE(screen.find("\n0 would be written, "), std::string::npos)
      << screen;
  EXPECT_NE(screen.find("A run would write nothing here now, so rm384a.dat stays as it is.\n"),
            std::string::npos)
      << screen;
  EXPECT_EQ(screen.find(QUESTION), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Inserting images:"), std::string::npos) << screen;
  type_into_console(&window.console, "\r");
  EXPECT_EQ(finish_own_console(&window.console), 0);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo_file);
}

// What the player must know comes right above the question, short, and
// every line the window prints is broken at blanks to its width: at 80
// columns no line fills the last column (where the console would break it
// itself, inside a word).
TEST(ConsoleWindow, TheQuestionComesWithWhatMattersAtTheWindowsWidth) {
  for (int columns : {80, 120}) {
    SCOPED_TRACE(columns);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    write_file(folder / "weather/weatherName003.png", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'});
    std::rename((folder / "weather/weatherName005.png").c_str(),
                (folder / "weather/weatherName005.png.png").c_str());
    WindowRun window;
    start_window(&window, BASE_PROGRAM, folder.path, columns);
    // Answered with Ctrl+Z once it asks: by the window's last question the
    // first has been printed whole.
    ASSERT_TRUE(wait_for_screen_text(&window.console, "Press Enter to write", CLOSING))
        << console_screen(window.console);
    type_into_console(&window.console, "\x1a\r");
    ASSERT_TRUE(wait_for_screen_text(&window.console, CLOSING)) << console_screen(window.console);
    std::string screen = console_screen(window.console);
    std::string asked = text_before(screen, "Press Enter");
    std::string block = text_after(asked, "\nIn short (");
    EXPECT_NE(asked.find("\n30 would be written, "), std::string::npos) << screen;
    EXPECT_LT(asked.find("\n30 would be written, "), asked.find("\nIn short (")) << screen;
    EXPECT_NE(flowed(block).find(" weatherName003: not written, a JPEG picture renamed to .png. "),
              std::string::npos)
        << screen;
    EXPECT_NE(flowed(screen).find(flowed(QUESTION)), std::string::npos) << screen;
    EXPECT_NE(flowed(screen).find("(Windows hides the last .png)"), std::string::npos) << screen;
    // A target's own line stays as a plain run prints it, wherever the
    // console breaks it.
    size_t row_start = 0;
    bool target_line_goes_on = false;
    for (size_t end = screen.find('\n'); end != std::string::npos;
         end = screen.find('\n', row_start)) {
      std::string row = screen.substr(row_start, end - row_start);
      bool target_line = row.rfind("  data/infoeffect/", 0) == 0 || target_line_goes_on;
      if (!target_line) {
        EXPECT_LT(row.size(), size_t(columns)) << row;
      }
      target_line_goes_on = target_line && row.size() == size_t(columns);
      row_start = end + 1;
    }
    type_into_console(&window.console, "\r");
    EXPECT_EQ(finish_own_console(&window.console), 0);
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  }
}

// "Extract All" made a folder of its own below the application's: the
// window names both folders and says what to do, and touches neither.
TEST(ConsoleWindow, UnpackedIntoAFolderOfItsOwn) {
  TempFolder application;
  SampleFolder sample = write_sample_folder(application.path, "");
  std::string unpacked = application / "weather-name-patcher-1.1.0-win64";
  std::filesystem::create_directory(unpacked);
  std::string copy = copy_of_program(unpacked);
  WindowRun window;
  start_window(&window, copy, unpacked);
  ASSERT_TRUE(wait_for_screen_text(&window.console, CLOSING)) << console_screen(window.console);
  std::string screen = flowed(console_screen(window.console));
  std::string leaf = application.path.substr(application.path.find_last_of("/\\") + 1);
  EXPECT_NE(screen.find("There is no rm384a.dat in this folder, but the folder above holds one"),
            std::string::npos)
      << screen;
  size_t above = screen.find("but the folder above it holds one: ");
  ASSERT_NE(above, std::string::npos) << screen;
  std::string named = screen.substr(above);
  EXPECT_NE(named.find(leaf + " Move the files from this folder"), std::string::npos) << screen;
  EXPECT_EQ(screen.find(QUESTION), std::string::npos) << screen;
  type_into_console(&window.console, "\r");
  EXPECT_EQ(finish_own_console(&window.console), 0);
  EXPECT_TRUE(read_file(application / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(application / UNDO_FILE));
  EXPECT_FALSE(file_exists(unpacked + "/" + UNDO_FILE));
}

// "Run as administrator" starts a program in the system folder, a shortcut
// wherever its "Start in" says: the window works beside the program.
TEST(ConsoleWindow, StartedElsewhereWorksBesideTheProgram) {
  TempFolder started_in, beside;
  SampleFolder sample = write_sample_folder(beside.path, "");
  std::string copy = copy_of_program(beside.path);
  WindowRun window;
  start_window(&window, copy, started_in.path);
  ASSERT_TRUE(wait_for_screen_text(&window.console, QUESTION, CLOSING)) << console_screen(window.console);
  std::string screen = console_screen(window.console);
  EXPECT_EQ(screen.rfind(std::string(MOVED_LINE) + "\n  ", 0), 0u) << screen;
  std::string folder_line = screen.substr(screen.find('\n') + 1);
  folder_line = folder_line.substr(0, folder_line.find('\n'));
  std::string leaf = beside.path.substr(beside.path.find_last_of("/\\") + 1);
  EXPECT_EQ(folder_line.substr(folder_line.size() - leaf.size()), leaf) << screen;
  EXPECT_NE(screen.find("\nOpening rm384a.dat ... OK\n"), std::string::npos) << screen;
  type_into_console(&window.console, "\r");
  ASSERT_TRUE(wait_for_screen_text(&window.console, CLOSING)) << console_screen(window.console);
  type_into_console(&window.console, "\r");
  EXPECT_EQ(finish_own_console(&window.console), 0);
  EXPECT_TRUE(read_file(beside / "rm384a.dat") == expected_after_full_run(sample));
  EXPECT_TRUE(file_exists(beside / UNDO_FILE));
  EXPECT_FALSE(file_exists(started_in / UNDO_FILE));
}

#endif

}  // namespace
