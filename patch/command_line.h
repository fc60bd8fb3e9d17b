#pragma once

// What the user asked for on the command line.

enum class Command { Patch, Check, Restore, Version, Help, Unknown };

struct CommandLine {
  Command command;
  const char* unknown;  // Unknown: the argument that looks like an option
};

/// The command of `argv`. Options: --help (also -h, /? and -?), --restore
/// (also /restore), --check, --version; with `any_case` (Windows) matched
/// without regard to case. Any other argument that starts with "-" (or "/"
/// with `slash_options`) and names no existing file is Unknown; an existing
/// file (one dropped on the program's icon) and any other word change
/// nothing. The first option decides; an unknown one anywhere wins.
CommandLine parse_command_line(int argc, char** argv, bool any_case, bool slash_options);

/// The rules of this system: Windows matches any case and takes "/" options.
CommandLine parse_command_line(int argc, char** argv);
