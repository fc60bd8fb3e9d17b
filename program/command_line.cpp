/*
 * Reduces the arguments to one command and keeps the argument that decided it for messages. Each
 * argument is looked up as an option first and as an existing path second; anything else ends the
 * parsing as Unknown. The two checks for dashes look only at an argument's text and take no part
 * in the parsing.
 */
#include "program/command_line.h"

#include <sys/stat.h>

#include <cctype>
#include <cstring>

namespace {

struct OptionName {
  const char* name;
  Command command;
};

constexpr OptionName OPTIONS[] = {
    {"--help", Command::Help},       {"-h", Command::Help},           {"-?", Command::Help},
    {"/?", Command::Help},           {"/h", Command::Help},           {"/help", Command::Help},
    {"--restore", Command::Restore}, {"/restore", Command::Restore},  {"--check", Command::Check},
    {"/check", Command::Check},      {"--version", Command::Version}, {"/version", Command::Version},
};

bool same(const char* a, const char* b, bool any_case) {
  if (!any_case) return std::strcmp(a, b) == 0;
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  // Equal only if both ended together: "--check" against "--checks" stops at the NUL and the "s".
  return *a == *b;
}

const OptionName* known_option(const char* argument, bool any_case) {
  for (const OptionName& option : OPTIONS)
    if (same(argument, option.name, any_case)) return &option;
  return nullptr;
}

bool names_an_existing_file(const char* argument) {
  struct stat status;
  return argument[0] != '\0' && stat(argument, &status) == 0;
}

}  // namespace

bool starts_with_a_long_dash(const char* argument) {
  // A NUL fails each comparison, so && stops before anything past the end of a short argument is
  // read.
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(argument);
  // Windows-1252 en and em dash.
  if (bytes[0] == 0x96 || bytes[0] == 0x97) return true;
  // UTF-8 en and em dash: E2 80 93, E2 80 94.
  return bytes[0] == 0xE2 && bytes[1] == 0x80 && (bytes[2] == 0x93 || bytes[2] == 0x94);
}

bool looks_like_option(const char* argument) {
  return argument[0] == '-' || argument[0] == '/' || starts_with_a_long_dash(argument);
}

CommandLine parse_command_line(int argc, char** argv, bool any_case) {
  CommandLine line{Command::Patch, nullptr, nullptr};
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    const OptionName* option = known_option(argument, any_case);
    if (option == nullptr) {
      if (names_an_existing_file(argument)) continue;
      return CommandLine{Command::Unknown, argument, nullptr};
    }
    // A null argument means no option so far. A repeat such as "--help -h" changes nothing, and
    // after a first conflict the pair stays: "--check --restore --help" reports the first two.
    if (line.argument == nullptr)
      line = CommandLine{option->command, argument, nullptr};
    else if (option->command != line.command && line.command != Command::TwoCommands)
      line = CommandLine{Command::TwoCommands, line.argument, argument};
  }
  return line;
}

CommandLine parse_command_line(int argc, char** argv) {
#if defined(_WIN32)
  return parse_command_line(argc, argv, true);
#else
  return parse_command_line(argc, argv, false);
#endif
}
