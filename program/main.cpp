#include <csignal>
#include <cstdio>

#include "program/command_line.h"
#include "program/console_text.h"
#include "program/console_window.h"
#include "program/program_folder.h"
#include "program/program_names.h"
#include "program/standard_streams.h"
#include "program/window_run.h"
#include "runs/check_run.h"
#include "runs/patch_run.h"
#include "runs/restore_run.h"

#ifdef WEATHER_NAME_SOURCES_EN
constexpr const char* SOURCE_NAME_SUFFIX = VARIANT_SOURCE_SUFFIX;
constexpr const char* PROGRAM_NAME = VARIANT_PROGRAM_NAME;
#else
constexpr const char* SOURCE_NAME_SUFFIX = "";
constexpr const char* PROGRAM_NAME = BASE_PROGRAM_NAME;
#endif

namespace {

void print_usage() {
  std::printf(
      "Usage: %s [--check | --restore | --version | --help]\n"
      "Run it in the application's folder, beside rm384a.dat.\n"
      "  (nothing)  put the pictures weather/weatherName000%s.png ... into rm384a.dat,\n"
      "             first keeping the original pictures in rm384a.dat.weather-undo\n"
      "  --check    change nothing; show for every picture what a run would do, the\n"
      "             size of its PNG, how much of its entry it fills, and what is there now\n"
      "  --restore  put the kept original pictures back into rm384a.dat\n"
      "  --version  show the program's version\n"
      "  --help     show this text\n"
      "Each option may also be written with / (/check, /restore, /version, /help).\n",
      PROGRAM_NAME, SOURCE_NAME_SUFFIX);
}

bool works_on_the_archive(Command command) {
  return command == Command::Patch || command == Command::Check || command == Command::Restore;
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
  CommandLine line = parse_command_line(argc, argv);
  // Only a window of its own was started wherever Windows chose; a prompt's
  // folder is the user's choice.
  bool window = console_window_is_ours_alone();
  if (window && works_on_the_archive(line.command)) work_beside_program();
  int status = 0;
  switch (line.command) {
    case Command::Help: print_usage(); break;
    case Command::Version: std::printf("%s %s\n", PROGRAM_NAME, PATCHER_VERSION); break;
    case Command::Unknown:
      std::printf("Unknown %s: %s\n", looks_like_option(line.argument) ? "option" : "argument",
                  line.argument);
      if (starts_with_a_long_dash(line.argument))
        std::printf("(It starts with a long dash, as pasted text has it: type the option with -.)\n");
      print_usage();
      status = 2;
      break;
    case Command::TwoCommands:
      std::printf("Only one command at a time: %s and %s cannot be combined.\n", line.argument,
                  line.second_argument);
      print_usage();
      status = 2;
      break;
    case Command::Restore: status = restore_run(); break;
    case Command::Check:
      status = check_run(SOURCE_NAME_SUFFIX, nullptr, console_line_width());
      break;
    case Command::Patch:
      // Plain words for someone who double-clicked the program and reads
      // its window: what a run would do, a question, what it did.
      status = window ? patch_in_window(SOURCE_NAME_SUFFIX, PROGRAM_NAME)
                      : patch_run(SOURCE_NAME_SUFFIX);
      break;
  }
  keep_console_window_open();
  return status;
}
