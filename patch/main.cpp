#include <csignal>
#include <cstdio>
#include <cstring>

#include "patch/console_window.h"
#include "patch/patch_run.h"
#include "patch/standard_streams.h"
#include "undo/restore_run.h"

// The two programs differ only in the names of the PNG sources they read.
#ifdef WEATHER_NAME_SOURCES_EN
constexpr const char* SOURCE_NAME_SUFFIX = "en";
constexpr const char* PROGRAM_NAME = "weather-name-patcher-en";
#else
constexpr const char* SOURCE_NAME_SUFFIX = "";
constexpr const char* PROGRAM_NAME = "weather-name-patcher";
#endif

namespace {

void print_usage() {
  std::printf(
      "Usage: %s [--restore | --help]\n"
      "Run it in the application's folder, beside rm384a.dat.\n"
      "  (nothing)  put the pictures weather/weatherName000%s.png ... into rm384a.dat,\n"
      "             first keeping the original pictures in rm384a.dat.weather-undo\n"
      "  --restore  put the kept original pictures back into rm384a.dat\n"
      "  --help     show this text\n",
      PROGRAM_NAME, SOURCE_NAME_SUFFIX);
}

bool has_argument(int argc, char** argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  // Without its standard streams the archive could be opened as one of them
  // and receive every message: then nothing is opened at all.
  if (!ensure_standard_streams_open()) return 1;
#if !defined(_WIN32)
  // A reader that goes away (`| head`) must cost the text, never half a run.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // Any other argument (a file dropped on the program's icon) changes nothing.
  int status = 0;
  if (has_argument(argc, argv, "--help")) print_usage();
  else if (has_argument(argc, argv, "--restore")) status = restore_run();
  else status = patch_run(SOURCE_NAME_SUFFIX);
  keep_console_window_open();
  return status;
}
