/*
 * Fetches the working folder's name as UTF-8, prints UTF-8 text and measures the console. Windows
 * needs wide-character calls for the first two, while other systems pass the bytes through
 * unchanged. The functions share no state of their own, only the standard output.
 */
#include "program/console_text.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "runs/wrapped_text.h"

#if defined(_WIN32)
#include <windows.h>
#include <direct.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

void working_folder_name(char* name, size_t size) {
  if (size == 0) return;
  name[0] = '\0';
#if defined(_WIN32)
  // The ANSI name would lose every character outside its code page.
  wchar_t* wide = _wgetcwd(nullptr, 0);
  if (wide == nullptr) return;
  int got = WideCharToMultiByte(CP_UTF8, 0, wide, -1, name, static_cast<int>(size), nullptr, nullptr);
  // A name that does not fit the buffer is dropped whole, not cut short.
  if (got == 0) name[0] = '\0';
  std::free(wide);
#else
  if (getcwd(name, size) == nullptr) name[0] = '\0';
#endif
}

void print_console_text(const char* utf8) {
#if defined(_WIN32)
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    // The count includes the terminating NUL, which is why length - 1 characters are written.
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::unique_ptr<wchar_t[]> wide(length > 0 ? new (std::nothrow) wchar_t[length] : nullptr);
    if (wide && MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide.get(), length) == length) {
      std::fflush(stdout);  // what was printed before comes first
      DWORD written = 0;
      WriteConsoleW(out, wide.get(), static_cast<DWORD>(length - 1), &written, nullptr);
      return;
    }
  }
#endif
  std::fputs(utf8, stdout);
}

int console_line_width() {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    // A line that fills the last column makes the console add an empty one.
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    // A window of 80 columns gives 79; one of 20 or fewer falls through to LINE_WIDTH.
    if (columns > 20) return columns - 1;
  }
#else
  struct winsize size;
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20)
    return size.ws_col;
#endif
  return LINE_WIDTH;
}
