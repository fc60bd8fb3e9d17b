// The program in a console window of its own, as a double-click starts it:
// the check first, a question, the run, how to undo it; and, started from a
// prompt or with its streams redirected, none of that.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "program_checks.h"
#include "archive/entry_access.h"
#include "support/files.h"
#include "support/own_console.h"
#include "support/run_program.h"
#include "support/sample_folder.h"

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

#if defined(_WIN32)

struct WindowRun {
  OwnConsole console;
  WindowRun() = default;
  WindowRun(const WindowRun&) = delete;
  WindowRun& operator=(const WindowRun&) = delete;
  ~WindowRun() { release_own_console(&console); }
};

void start_window(WindowRun* window, const std::string& program, const std::string& folder) {
  std::string why;
  ASSERT_TRUE(start_in_own_console(&window->console, {program}, folder, &why)) << why;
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
