/*
 * Makes the program's own folder the working folder when only that one holds the archive.
 * ARCHIVE_PATH is a relative name, so the move must come before the archive is opened.
 */
#include "program/program_folder.h"

#include <cstdio>

#include "archive/weather_targets.h"
#include "program/console_text.h"
#include "runs/wrapped_text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

bool work_beside_program() {
#if defined(_WIN32)
  // Anything named rm384a.dat here is what the user pointed the program at.
  if (GetFileAttributesA(ARCHIVE_PATH) != INVALID_FILE_ATTRIBUTES) return false;
  constexpr DWORD ROOM = 4096;
  wchar_t path[ROOM + 16];
  DWORD length = GetModuleFileNameW(nullptr, path, ROOM);
  // A path that was cut short comes back with a length of ROOM. The 16 places beyond it leave
  // space for the archive's name.
  if (length == 0 || length >= ROOM) return false;
  wchar_t* end = path + length;
  while (end > path && end[-1] != L'\\' && end[-1] != L'/') --end;
  if (end == path) return false;
  // path ends with its separator here: the archive's name goes after it.
  wchar_t* name = end;
  for (const char* c = ARCHIVE_PATH; *c != '\0'; ++c) *name++ = static_cast<wchar_t>(*c);
  *name = L'\0';
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  // Ending the path here also drops the archive's name added above. "C:" without its separator
  // would mean the drive's current folder, not its root.
  bool root = end - path <= 3;  // "C:\" keeps its separator
  *(root ? end : end - 1) = L'\0';
  if (!SetCurrentDirectoryW(path)) return false;
  char folder[4 * ROOM];
  // A failed conversion only leaves the name blank: the move has been made.
  if (WideCharToMultiByte(CP_UTF8, 0, path, -1, folder, sizeof folder, nullptr, nullptr) == 0)
    folder[0] = '\0';
  Paragraph words;
  add_text(&words, "Working in the program's folder, which holds %s; the folder it started in "
                   "has none:",
           ARCHIVE_PATH);
  print_wrapped(words, console_line_width(), 0, 0);
  std::printf("  ");
  print_console_text(folder);
  std::printf("\n");
  return true;
#else
  return false;
#endif
}
