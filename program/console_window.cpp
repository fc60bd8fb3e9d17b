#include "program/console_window.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#endif

bool console_window_is_ours_alone() {
#if defined(_WIN32)
  DWORD mode = 0;
  if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
      !GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode))
    return false;
  // A prompt, a batch file or a parent program shares the console with us.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
#else
  return false;
#endif
}

void keep_console_window_open() {
  if (!console_window_is_ours_alone()) return;
#if defined(_WIN32)
  // Keys pressed while the run worked would close the window unread.
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
#endif
  std::printf("Press Enter to close this window.\n");
  std::fflush(stdout);
  for (int c = std::getchar(); c != '\n' && c != EOF; c = std::getchar()) {
  }
}
