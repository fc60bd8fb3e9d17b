#pragma once

// Double-clicked in Explorer, a console program gets a console window of its
// own, which Windows closes the moment the program ends: before anyone could
// read the lines it printed.

/// True only on Windows, when this process is the only one attached to its
/// console and both standard input and output are that console: a window
/// made for this program alone, not a prompt, a script or a redirection.
bool console_window_is_ours_alone();

/// Drops the keys pressed so far, prints `request` on a line of its own and
/// reads up to the end of the line. True for Enter, false at the end of input
/// (Ctrl+Z, or a window being closed).
bool wait_for_enter(const char* request);

/// When the window is ours alone, asks for Enter and waits for it (or for
/// the end of input) so that the window stays open; otherwise does nothing.
void keep_console_window_open();
