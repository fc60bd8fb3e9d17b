// The programs as a user types them: options that never surprise, --check
// before writing, --version, and the plain summary of a window of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_checks.h"
#include "program/command_line.h"
#include "program/plain_summary.h"
#include "support/files.h"
#include "support/png_writer.h"
#include "support/run_program.h"
#include "support/sample_folder.h"
#include "support/stdout_redirect.h"

namespace {


#if defined(_WIN32)
const bool WINDOWS = true;
#else
const bool WINDOWS = false;
#endif

ProgramRun run_with(const std::string& folder, const std::string& program,
                    const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ProgramRun run = run_program(argv, folder);
  EXPECT_TRUE(run.started);
  return run;
}

const std::string USAGE_LINE =
    "Usage: weather-name-patcher [--check | --restore | --version | --help]\n";

// Mistyped options and plain words on a never-patched folder: one line naming
// the argument, the usage, status 2, nothing written and no file made.
TEST(CommandLine, ArgumentsThatAreNoOptionChangeNothing) {
  const char* const EN_DASH_RESTORE = "\xE2\x80\x93restore";
  const struct {
    const char* argument;
    const char* first_line;    // "" for the dash that pasted text brings
    bool known_on_windows;     // Windows matches options in any case
  } cases[] = {
      {"--restor", "Unknown option: --restor", false},
      {"-restore", "Unknown option: -restore", false},
      {"--RESTORE", "Unknown option: --RESTORE", true},
      {"-v", "Unknown option: -v", false},
      {"--verbose", "Unknown option: --verbose", false},
      {"--Check", "Unknown option: --Check", true},
      {"--HELP", "Unknown option: --HELP", true},
      {"/Restore", "Unknown option: /Restore", true},
      {"/CHECK", "Unknown option: /CHECK", true},
      {"/nonsense", "Unknown option: /nonsense", false},
      {"restore", "Unknown argument: restore", false},
      {"check", "Unknown argument: check", false},
      {"help", "Unknown argument: help", false},
      {EN_DASH_RESTORE, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    ProgramRun run = run_with(folder.path, BASE_PROGRAM, {c.argument});
    if (!(WINDOWS && c.known_on_windows)) {
      EXPECT_EQ(run.exit_status, 2);
      if (c.first_line[0] != '\0')
        EXPECT_EQ(run.out.rfind(std::string(c.first_line) + "\n" + USAGE_LINE, 0), 0u) << run.out;
      else
        EXPECT_EQ(run.out.rfind("Unknown option: ", 0), 0u) << run.out;
      EXPECT_EQ(run.out.find("Opening"), std::string::npos) << run.out;
    }
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
    EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  }
}

// Two commands at once are refused whichever comes first: a patched archive
// stays patched and its undo file as it was.
TEST(CommandLine, TwoCommandsAtOnceChangeNothing) {
  TempFolder folder;
  write_sample_folder(folder.path, "");
  run_with(folder.path, BASE_PROGRAM, {});
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  const std::vector<std::string> cases[] = {
      {"--restore", "--check"}, {"--check", "--restore"}, {"/restore", "--version"},
      {"--help", "--restore"},  {"--check", "--check", "--restore"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + arguments[1]);
    ProgramRun run = run_with(folder.path, BASE_PROGRAM, arguments);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.out.rfind("Only one command at a time: " + arguments[0] + " and " +
                                arguments.back() + " cannot be combined.\n" + USAGE_LINE,
                            0),
              0u)
        << run.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
    EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
  }
}

TEST(CommandLine, HelpVersionAndSlashSpellings) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  for (const char* help : {"--help", "-h", "-?", "/?", "/h", "/help"}) {
    SCOPED_TRACE(help);
    ProgramRun run = run_with(folder.path, BASE_PROGRAM, {help});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out.rfind(USAGE_LINE, 0), 0u) << run.out;
  }
  for (const char* version : {"--version", "/version"}) {
    EXPECT_EQ(run_with(folder.path, BASE_PROGRAM, {version}).out,
              "weather-name-patcher " PATCHER_VERSION "\n");
    EXPECT_EQ(run_with(folder.path, VARIANT_PROGRAM, {version}).out,
              "weather-name-patcher-en " PATCHER_VERSION "\n");
  }
  ProgramRun check = run_with(folder.path, BASE_PROGRAM, {"/check"});
  EXPECT_NE(check.out.find("Checking images (nothing is written):\n"), std::string::npos);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  // /restore undoes, as a Windows user expects.
  run_with(folder.path, BASE_PROGRAM, {});
  ProgramRun restore = run_with(folder.path, BASE_PROGRAM, {"/restore"});
  EXPECT_NE(restore.out.find("Restoring the saved originals:\n"), std::string::npos) << restore.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// A file dropped on the icon arrives as its path: it patches as before, also
// when its name starts like an option.
TEST(CommandLine, DroppedFileStillPatches) {
  TempFolder folder;
  write_sample_folder(folder.path, "");
  write_file(folder / "-picture.png", {1, 2, 3});
  for (std::string dropped : {folder / "weather/weatherName000.png", std::string("-picture.png"),
                              folder / "weather"}) {
    SCOPED_TRACE(dropped);
    ProgramRun run = run_with(folder.path, BASE_PROGRAM, {dropped});
    EXPECT_EQ(run.out, expected_run_output("", "OK\n"));
  }
}

// In a folder of the test's own, holding one file and one folder whose names
// could pass for options.
TEST(CommandLine, ParsingRules) {
  TempFolder folder;
  write_file(folder / "-picture.png", {1});
  write_file(folder / "dropped/inside", {1});
  WorkingFolder working(folder.path);
  const struct {
    std::vector<const char*> argv;
    bool any_case;
    Command command;
  } cases[] = {
      {{"p"}, false, Command::Patch},
      {{"p", "--check"}, false, Command::Check},
      {{"p", "/check"}, false, Command::Check},
      {{"p", "--CHECK"}, true, Command::Check},
      {{"p", "--CHECK"}, false, Command::Unknown},
      {{"p", "/RESTORE"}, true, Command::Restore},
      {{"p", "/h"}, false, Command::Help},
      {{"p", "/nonsense"}, true, Command::Unknown},
      {{"p", "/nonsense"}, false, Command::Unknown},
      {{"p", "word"}, false, Command::Unknown},
      {{"p", ""}, false, Command::Unknown},
      {{"p", "\xE2\x80\x93" "check"}, true, Command::Unknown},
      {{"p", "-picture.png"}, false, Command::Patch},
      {{"p", "dropped", "--check"}, false, Command::Check},
      {{"p", "--check", "--restore"}, false, Command::TwoCommands},
      {{"p", "--check", "/check"}, false, Command::Check},
      {{"p", "--check", "--bogus"}, false, Command::Unknown},
      {{"p", "--check", "--restore", "--bogus"}, false, Command::Unknown},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv;
    for (const char* a : c.argv) argv.push_back(const_cast<char*>(a));
    CommandLine line = parse_command_line(int(argv.size()), argv.data(), c.any_case);
    EXPECT_EQ(line.command, c.command) << c.argv.back();
  }
  for (const char* dash : {"-x", "/x", "\xE2\x80\x93x", "\xE2\x80\x94x", "\x96x"})
    EXPECT_TRUE(looks_like_option(dash)) << dash;
  for (const char* word : {"x", "", "\xE2\x80\x9Cx"}) EXPECT_FALSE(looks_like_option(word)) << word;
}

std::string line_of(const std::string& out, const std::string& name) {
  size_t at = out.find("  " + name + " ... ");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

// --check on a folder with a good, a smaller, a missing and a damaged source:
// nothing changes, each line tells them apart, the exit status says whether
// a source there would not be written; then after a patch run and --restore.
TEST(CommandLine, CheckTellsWhatARunWouldDoAndChangesNothing) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  const std::vector<WeatherTarget>& t = sample.targets;
  const PngPicture& first = sample.pictures[0];
  write_file(folder / source_path(t[1], ""), encode_png(make_picture(first.width / 2, first.height, 6, 8, 5)));
  std::remove((folder / source_path(t[2], "")).c_str());
  std::vector<uint8_t> damaged = read_file(folder / source_path(t[3], ""));
  damaged.resize(damaged.size() - 20);
  write_file(folder / source_path(t[3], ""), damaged);

  ProgramRun check = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check.exit_status, 1) << "a damaged source is there";
  EXPECT_EQ(check.out.rfind("Opening rm384a.dat ... OK\nChecking images (nothing is written):\n", 0), 0u);
  std::string size0 = std::to_string(first.width) + " x " + std::to_string(first.height) + " pixels";
  EXPECT_NE(line_of(check.out, t[0].target_name).find("... OK (" + size0), std::string::npos)
      << check.out;
  EXPECT_NE(line_of(check.out, t[0].target_name).find("holds its original, not saved yet"),
            std::string::npos);
  // Entries may hold bytes after their pixels: a smaller picture is not called short.
  std::string room1 = std::to_string(sample.records[1].size - 17);
  EXPECT_NE(line_of(check.out, t[1].target_name)
                .find("fills " + std::to_string(first.width / 2 * first.height * 4) + " of the " +
                      room1 + " bytes after the header; "),
            std::string::npos)
      << line_of(check.out, t[1].target_name);
  EXPECT_EQ(check.out.find("less than"), std::string::npos);
  EXPECT_NE(line_of(check.out, t[2].target_name).find("not found (room for "), std::string::npos);
  EXPECT_NE(line_of(check.out, t[3].target_name).find("read fail? 4 (room for "), std::string::npos);
  EXPECT_NE(check.out.find("\n30 would be written, 0 hold their picture already, 1 would not, "
                            "1 have no source or no entry.\n"),
            std::string::npos)
      << check.out;
  EXPECT_NE(check.err.find("libpng error: "), std::string::npos);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));

  // The damaged one mended; only a missing source is left: status 0.
  write_file(folder / source_path(t[3], ""), encode_png(sample.pictures[3]));
  run_with(folder.path, BASE_PROGRAM, {});
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  ProgramRun after_patch = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(after_patch.exit_status, 0) << after_patch.out;
  EXPECT_EQ(count_of(after_patch.out, "holds a picture this program wrote"), 31u) << after_patch.out;
  // A run now writes nothing, and --check says so.
  EXPECT_EQ(count_of(after_patch.out, " ... already holds this picture: a run writes nothing ("),
            31u)
      << after_patch.out;
  EXPECT_NE(after_patch.out.find("\n0 would be written, 31 hold their picture already, 0 would "
                                 "not, 1 have no source or no entry.\n"),
            std::string::npos)
      << after_patch.out;
  EXPECT_NE(line_of(after_patch.out, t[2].target_name).find("holds its original, not saved yet"),
            std::string::npos);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);

  // Something else changes one picture.
  std::vector<uint8_t> changed = patched;
  store_in_entry(changed, sample.records[4], 17, std::vector<uint8_t>(8, 0xEE));
  write_file(folder / "rm384a.dat", changed);
  ProgramRun after_change = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_NE(line_of(after_change.out, t[4].target_name).find("holds bytes something else put there"),
            std::string::npos)
      << after_change.out;
  write_file(folder / "rm384a.dat", patched);

  run_with(folder.path, BASE_PROGRAM, {"--restore"});
  ProgramRun after_restore = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(count_of(after_restore.out, "holds its original, not saved yet"), 32u)
      << after_restore.out;
}

// A source the user may not read is told from a missing one, and a missing
// weather folder from 32 missing pictures.
TEST(CommandLine, CheckNamesAnUnreadableSourceAndAMissingFolder) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
#if !defined(_WIN32)
  const std::vector<WeatherTarget>& t = sample.targets;
  chmod((folder / source_path(t[0], "")).c_str(), 0);
  std::string not_run;
  ProgramRun check = run_without_root(BASE_PROGRAM, folder.path, &not_run, {"--check"});
  if (not_run.empty()) {
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_NE(line_of(check.out, t[0].target_name)
                  .find("... input file 'weather/weatherName000.png' cannot be read (permission) "
                        "(room for "),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find("There is no folder"), std::string::npos);
  }
#endif
  std::filesystem::remove_all(folder / "weather");
  ProgramRun check_without_folder = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check_without_folder.exit_status, 0);
  EXPECT_EQ(count_of(check_without_folder.out, "not found (room for "), 32u);
  EXPECT_NE(check_without_folder.out.find(
                "\nThere is no folder weather here: put the PNG files into a folder named "
                "weather beside rm384a.dat.\n"),
            std::string::npos)
      << check_without_folder.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

std::string summary_of(const RunReport& report, const char* folder) {
  struct Call {
    const RunReport* report;
    const char* folder;
  } call{&report, folder};
  TempFolder capture;
  return capture_stdout(
      [](void* context) {
        Call* c = static_cast<Call*>(context);
        print_plain_summary(*c->report, c->folder);
      },
      &call, capture / "out");
}

TEST(CommandLine, PlainSummaryForAWindowOfItsOwn) {
  RunReport report;
  report.opening = ArchiveOpening::Opened;
  list_weather_targets("", report.targets);
  for (InsertOutcome& outcome : report.outcomes) outcome = InsertOutcome::Written;
  EXPECT_EQ(summary_of(report, "C:\\Games\\App"), "\nSummary: 32 of 32 pictures were written.\n");

  report.outcomes[2] = InsertOutcome::SourceMissing;
  report.outcomes[5] = InsertOutcome::NotRgba;
  std::string some = summary_of(report, "C:\\Games\\App");
  EXPECT_EQ(some,
            "\nSummary: 30 of 32 pictures were written.\nNot written:\n"
            "  weatherName002: its PNG file weather/weatherName002.png is not there; the old "
            "picture stays\n"
            "  weatherName005: its PNG file has no transparency (alpha channel); save it as RGBA\n");
  EXPECT_EQ(some.find("read fail"), std::string::npos);

  // A picture whose original could not be kept: the cause the system gave.
  const struct {
    SaveFailure failure;
    const char* words;
  } unsaved[] = {
      {SaveFailure::FileNotWritable, "rm384a.dat.weather-undo cannot be written (it is read-only, "
                                     "or another program holds it)"},
      {SaveFailure::FolderNotWritable, "no file can be made in this folder"},
      {SaveFailure::LeftoverHeld, "rm384a.dat.weather-undo.new, left by a run that was stopped, "
                                  "cannot be removed while another program holds it"},
      {SaveFailure::DiskFull, "the disk is full"},
      {SaveFailure::Other, "(folder not writable, disk full)"},
  };
  report.outcomes[5] = InsertOutcome::OriginalNotSaved;
  for (const auto& c : unsaved) {
    report.save_failure = c.failure;
    std::string why = summary_of(report, "C:\\Games\\App");
    EXPECT_NE(why.find("  weatherName005: its original could not be kept"), std::string::npos) << why;
    EXPECT_NE(why.find(c.words), std::string::npos) << why;
  }
  report.outcomes[5] = InsertOutcome::NotRgba;
  report.save_failure = SaveFailure::None;

  // An undo file another program holds is not called damaged.
  report.undo_unreadable = report.undo_not_opened = true;
  std::string held = summary_of(report, "C:\\Games\\App");
  EXPECT_NE(held.find("cannot be opened now: another program"), std::string::npos) << held;
  EXPECT_EQ(held.find("damaged"), std::string::npos) << held;
  EXPECT_EQ(held.find("--restore"), std::string::npos) << held;
  report.undo_not_opened = false;
  EXPECT_NE(summary_of(report, "C:\\Games\\App").find("--restore"), std::string::npos);
  report.undo_unreadable = false;

  report.opening = ArchiveOpening::NotLoaded;
  std::string none = summary_of(report, "C:\\Games\\App\\weather-name-patcher-1.1.0");
  EXPECT_NE(none.find("C:\\Games\\App\\weather-name-patcher-1.1.0\n"), std::string::npos) << none;
  EXPECT_NE(none.find("next to rm384a.dat"), std::string::npos) << none;
}

// What the user may have meant by a missing source, found in a real folder.
TEST(CommandLine, PlainSummaryPointsAtNearMisses) {
  TempFolder folder;
  write_file(folder / "weather/weatherName002.png.png", {1});
  write_file(folder / "weather/weatherName003en.png", {1});
  RunReport report;
  report.opening = ArchiveOpening::Opened;
  list_weather_targets("", report.targets);
  for (InsertOutcome& outcome : report.outcomes) outcome = InsertOutcome::Written;
  for (int t : {2, 3, 4}) report.outcomes[t] = InsertOutcome::SourceMissing;
  report.outcomes[6] = InsertOutcome::SourceUnreadable;
  look_for_near_misses(&report, folder.path.c_str());
  EXPECT_EQ(summary_of(report, "C:\\Games\\App"),
            "\nSummary: 28 of 32 pictures were written.\nNot written:\n"
            "  weatherName002: its PNG file weather/weatherName002.png is not there, but "
            "weather/weatherName002.png.png is: rename it to weatherName002.png (Windows hides "
            "the last .png)\n"
            "  weatherName003: its PNG file weather/weatherName003.png is not there, but "
            "weather/weatherName003en.png is, a name that weather-name-patcher-en reads\n"
            "  weatherName004: its PNG file weather/weatherName004.png is not there; the old "
            "picture stays\n"
            "  weatherName006: its PNG file weather/weatherName006.png cannot be read "
            "(permission); allow reading it, or copy it again\n"
            "The weather folder holds pictures named for weather-name-patcher-en.exe: start that "
            "program instead, or rename them.\n");

  // The variant program over the base program's pictures.
  write_file(folder / "weather/weatherNameB000.png", {1});
  RunReport variant;
  variant.opening = ArchiveOpening::Opened;
  variant.source_suffix = "en";
  list_weather_targets("en", variant.targets);
  for (InsertOutcome& outcome : variant.outcomes) outcome = InsertOutcome::SourceMissing;
  look_for_near_misses(&variant, folder.path.c_str());
  std::string for_variant = summary_of(variant, "C:\\Games\\App");
  EXPECT_NE(for_variant.find("  weatherNameB000: its PNG file weather/weatherNameB000en.png is "
                             "not there, but weather/weatherNameB000.png is, a name that "
                             "weather-name-patcher reads\n"),
            std::string::npos)
      << for_variant;

  // No weather folder at all: one line, with the folder as it is named.
  TempFolder empty;
  look_for_near_misses(&variant, empty.path.c_str());
  const char* folder_name = "C:\\Spiele \xC3\x84 \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC";
  EXPECT_EQ(summary_of(variant, folder_name),
            "\nSummary: no picture was written: there is no folder named weather in\n  " +
                std::string(folder_name) +
                "\nPut the PNG files into a folder named weather beside rm384a.dat, then start "
                "the program again.\n");
}

}  // namespace
