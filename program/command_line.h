#pragma once

// What the user asked for on the command line.

enum class Command { Patch, Check, Restore, Version, Help, Unknown, TwoCommands };

struct CommandLine {
  Command command;
  // The option that chose the command (none for Patch without one). Unknown:
  // the argument that is neither an option nor an existing file.
  // TwoCommands: the first and the second option that ask for different things.
  const char* argument;
  const char* second_argument;
};

/// The command of `argv`. Options: --help (also -h, -?, /?, /h, /help),
/// --restore, --check, --version, each also with "/" for "--"; with
/// `any_case` (Windows) matched without regard to case. An argument that
/// names an existing file or folder (one dropped on the program's icon) is
/// ignored; any other argument is Unknown, which wins wherever it stands.
/// Two options that ask for different commands are TwoCommands: nothing is
/// guessed.
CommandLine parse_command_line(int argc, char** argv, bool any_case);

/// The rules of this system: Windows matches options in any case.
CommandLine parse_command_line(int argc, char** argv);

/// Whether an argument starts with a dash that a word processor makes of "-"
/// (en or em dash, in UTF-8 or in the Windows code page).
bool starts_with_a_long_dash(const char* argument);

/// Whether an unknown argument was meant as an option: it starts with "-",
/// "/" or a long dash.
bool looks_like_option(const char* argument);
