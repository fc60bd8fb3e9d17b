#pragma once

#include <string>
#include <vector>

// A program started as Explorer starts a double-clicked one, in a console
// window of its own (Windows only): the test reads that console's screen and
// types into it through a pseudo console, which the test itself is not
// attached to, so the program is the console's only process.

struct OwnConsoleState;  // the handles and the reader, in own_console.cpp

struct OwnConsole {
  OwnConsoleState* state = nullptr;
  bool started = false;
  int exit_status = -1;  // once finished
};

/// Starts argv[0] (a path) with its arguments in `working_folder`, in a
/// console `columns` wide. False when it could not start (`*why` says why).
bool start_in_own_console(OwnConsole* console, const std::vector<std::string>& argv,
                          const std::string& working_folder, std::string* why,
                          int columns = 200);

/// Waits until the screen shows `text`; false when the program ended first,
/// or when the screen shows `unless` (a question it waits at) instead.
bool wait_for_screen_text(OwnConsole* console, const std::string& text,
                          const std::string& unless = std::string());

/// Types `keys` as the user would ("\r" is Enter, "\x1a" Ctrl+Z).
void type_into_console(OwnConsole* console, const std::string& keys);

/// Closes the console window, as the user would with its close button.
void close_own_console(OwnConsole* console);

/// Waits for the program's end; its exit status.
int finish_own_console(OwnConsole* console);

/// The screen's lines as they stand, without trailing blanks.
std::string console_screen(const OwnConsole& console);

/// Releases everything; ends a program still running.
void release_own_console(OwnConsole* console);
