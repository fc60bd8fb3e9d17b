#include "program/console_window.h"

#include <cstdio>

#include "program/console_text.h"
#include "runs/wrapped_text.h"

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

bool wait_for_enter(const char* request) {
#if defined(_WIN32)
  // Keys pressed while the program worked would answer unread.
  FlushConsoleInputBuffer(GetStdHandle(STD_INPUT_HANDLE));
#endif
  print_wrapped_text(request, console_line_width(), 0, 0);
  std::fflush(stdout);
  int c = std::getchar();
  while (c != '\n' && c != EOF) c = std::getchar();
  bool entered = c == '\n';
  // After Ctrl+Z the next question still waits for its own answer.
  std::clearerr(stdin);
  return entered;
}

void keep_console_window_open() {
  if (!console_window_is_ours_alone()) return;
  wait_for_enter("Press Enter to close this window.");
}
