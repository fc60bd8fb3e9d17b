/*
 * Turns the program's arguments into one Command by matching each against a table of option
 * spellings. The first match decides, but the scan goes on to the end, because a later unknown
 * option overrides it. The two-argument overload only picks the platform's matching rules.
 */
#include "patch/command_line.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

struct OptionName {
  const char* name;
  Command command;
};

constexpr OptionName OPTIONS[] = {
    {"--help", Command::Help},       {"-h", Command::Help},          {"/?", Command::Help},
    {"-?", Command::Help},           {"--restore", Command::Restore}, {"/restore", Command::Restore},
    {"--check", Command::Check},     {"--version", Command::Version},
};

// The loop stops where either string ends, so the last comparison holds only if both ended:
// "--check" against "--checks" compares the terminator with 's' and fails.
bool same(const char* a, const char* b, bool any_case) {
  if (!any_case) return std::strcmp(a, b) == 0;
  for (; *a != '\0' && *b != '\0'; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

bool names_a_file(const char* argument) {
  FILE* file = std::fopen(argument, "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv, bool any_case, bool slash_options) {
  CommandLine line{Command::Patch, nullptr};
  bool decided = false;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    bool known = false;
    for (const OptionName& option : OPTIONS)
      if (same(argument, option.name, any_case)) {
        known = true;
        if (!decided) line.command = option.command;
        // With "--check --restore" the command stays Check; "--check --bogus" still returns
        // Unknown, unless a file of that name can be opened.
        decided = true;
      }
    if (known) continue;
    bool looks_like_option = argument[0] == '-' || (slash_options && argument[0] == '/');
    // The file is tried last, so plain words never cause an open.
    if (looks_like_option && !names_a_file(argument)) return CommandLine{Command::Unknown, argument};
  }
  return line;
}

CommandLine parse_command_line(int argc, char** argv) {
#if defined(_WIN32)
  return parse_command_line(argc, argv, true, true);
#else
  return parse_command_line(argc, argv, false, false);
#endif
}
