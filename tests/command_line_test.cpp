// The programs as a user types them: options that never surprise, --check
// before writing, --version, and the plain summary of a window of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_checks.h"
#include "program/command_line.h"
#include "program/plain_summary.h"
#include "runs/patch_run.h"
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

// A target's line of --check with the indented lines of its details.
std::string block_of(const std::string& out, const std::string& name) {
  size_t at = out.find("  " + name + " ... ");
  if (at == std::string::npos) return "";
  size_t end = out.find('\n', at);
  while (end != std::string::npos && out.compare(end + 1, 6, "      ") == 0)
    end = out.find('\n', end + 1);
  return out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}

// --check on a folder with a good, a smaller, a missing and a damaged source:
// nothing changes, each target's details stand on lines of their own, the
// exit status says whether a source there would not be written; then after
// a patch run, with other pictures, and after --restore.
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
  auto room = [&](size_t i) { return std::to_string(sample.records[i].size - 17); };

  ProgramRun check = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check.exit_status, 1) << "a damaged source is there";
  EXPECT_EQ(check.out.rfind("Opening rm384a.dat ... OK\nChecking images (nothing is written):\n", 0), 0u);
  EXPECT_EQ(block_of(check.out, t[0].target_name),
            "  " + t[0].target_name + " ... OK\n      " + std::to_string(first.width) + " x " +
                std::to_string(first.height) + " pixels, fills " +
                std::to_string(first.width * first.height * 4) + " of the " + room(0) +
                " bytes after the header\n      holds its original, not saved yet\n")
      << check.out;
  // Half as wide: rows of it more would fit in its entry.
  uint32_t fills1 = first.width / 2 * first.height * 4;
  std::string spare1 = std::to_string((sample.records[1].size - 17 - fills1) / (first.width / 2 * 4));
  std::string block1 = block_of(check.out, t[1].target_name);
  EXPECT_NE(block1.find("\n      " + std::to_string(first.width / 2) + " x " +
                        std::to_string(first.height) + " pixels, fills " + std::to_string(fills1) +
                        " of the " + room(1) + " bytes after the header\n"),
            std::string::npos)
      << block1;
  EXPECT_NE(block1.find("\n      warning: smaller than the space it replaces (" + spare1 +
                        " more of its rows would fit):\n        it will look garbled unless the original is that "
                        "small too\n"),
            std::string::npos)
      << block1;
  // The sample's entries leave fewer bytes than a row after their pictures: no warning.
  EXPECT_EQ(count_of(check.out, "warning: "), 1u) << check.out;
  EXPECT_EQ(block_of(check.out, t[2].target_name),
            "  " + t[2].target_name + " ... input file 'weather/weatherName002.png' not found\n" +
                "      room for " + room(2) + " bytes\n      holds its original, not saved yet\n");
  EXPECT_EQ(block_of(check.out, t[3].target_name),
            "  " + t[3].target_name + " ... read fail? 4\n      libpng could not read it: "
                "damaged, cut short, or over 4096 pixels wide or high; save it again\n      room "
                "for " + room(3) + " bytes\n      holds its original, not saved yet\n");
  EXPECT_NE(check.out.find("\n30 would be written, 0 hold it already, 1 would not, 1 has no "
                           "source, 0 have no entry.\n"),
            std::string::npos)
      << check.out;
  EXPECT_LE(longest_line(check.out), 100u) << check.out;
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
  EXPECT_EQ(count_of(after_patch.out, "\n      holds a picture this program wrote\n"), 31u)
      << after_patch.out;
  // A run now writes nothing, and --check says so.
  EXPECT_EQ(count_of(after_patch.out, " ... already holds this picture: a run writes nothing\n"),
            31u)
      << after_patch.out;
  EXPECT_NE(after_patch.out.find("\n0 would be written, 31 hold it already, 0 would not, 1 has no "
                                 "source, 0 have no entry.\n"),
            std::string::npos)
      << after_patch.out;
  EXPECT_NE(block_of(after_patch.out, t[2].target_name).find("\n      holds its original, not saved yet\n"),
            std::string::npos);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);

  // Other pictures for all but the first: one holds its picture already.
  write_other_pictures(folder.path, sample, "", 31);
  write_file(folder / source_path(t[0], ""), encode_png(first));
  std::remove((folder / source_path(t[2], "")).c_str());
  ProgramRun other_pictures = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_NE(other_pictures.out.find("\n30 would be written, 1 holds it already, 0 would not, 1 has "
                                    "no source, 0 have no entry.\n"),
            std::string::npos)
      << other_pictures.out;

  // Something else changes one picture.
  std::vector<uint8_t> changed = patched;
  store_in_entry(changed, sample.records[4], 17, std::vector<uint8_t>(8, 0xEE));
  write_file(folder / "rm384a.dat", changed);
  ProgramRun after_change = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_NE(block_of(after_change.out, t[4].target_name).find("\n      holds bytes something else put there\n"),
            std::string::npos)
      << after_change.out;
  write_file(folder / "rm384a.dat", patched);

  run_with(folder.path, BASE_PROGRAM, {"--restore"});
  ProgramRun after_restore = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(count_of(after_restore.out, "\n      holds its original, not saved yet\n"), 32u)
      << after_restore.out;

  // The undo file deleted after a run: one verdict an entry, not "already
  // holds" and "its original" at once.
  run_with(folder.path, BASE_PROGRAM, {});
  std::remove((folder / UNDO_FILE).c_str());
  ProgramRun without_undo = run_with(folder.path, BASE_PROGRAM, {"--check"});
  // Only the one without a source, which no run wrote, holds its original.
  EXPECT_EQ(count_of(without_undo.out, "\n      holds its original, not saved yet\n"), 1u)
      << without_undo.out;
  EXPECT_EQ(count_of(without_undo.out, " ... already holds this picture: a run writes nothing\n"),
            31u)
      << without_undo.out;
  EXPECT_EQ(count_of(without_undo.out,
                     "\n      holds this picture already, and no original of it is saved\n"),
            31u)
      << without_undo.out;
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
    EXPECT_EQ(block_of(check.out, t[0].target_name).rfind(
                  "  " + t[0].target_name +
                      " ... input file 'weather/weatherName000.png' cannot be read\n"
                      "      the system does not let this user read it (permission)\n"
                      "      room for ",
                  0),
              0u)
        << check.out;
    EXPECT_EQ(check.out.find("There is no folder"), std::string::npos);
  }
#endif
  std::filesystem::remove_all(folder / "weather");
  ProgramRun check_without_folder = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check_without_folder.exit_status, 0);
  EXPECT_EQ(count_of(check_without_folder.out, " not found\n      room for "), 32u);
  EXPECT_NE(check_without_folder.out.find(
                "\nThere is no folder weather here: put the PNG files into a folder named "
                "weather beside rm384a.dat.\n"),
            std::string::npos)
      << check_without_folder.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

#if !defined(_WIN32)
// In a terminal, --check breaks its lines at blanks to the terminal's width,
// its targets' own lines excepted; to a file or a pipe at 100 columns.
TEST(CommandLine, CheckFitsTheTerminal) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  const std::vector<WeatherTarget>& t = sample.targets;
  write_file(folder / source_path(t[1], ""), encode_png(make_picture(4, 2, 6, 8, 5)));
  write_file(folder / source_path(t[3], ""), {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F'});
  std::rename((folder / source_path(t[5], "")).c_str(),
              (folder / (source_path(t[5], "") + ".png")).c_str());
  ProgramRun piped = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_LE(longest_line(piped.out), 100u) << piped.out;
  for (unsigned short columns : {60, 80}) {
    SCOPED_TRACE(columns);
    RunOptions options;
    options.terminal_columns = columns;
    ProgramRun check = run_program({BASE_PROGRAM, "--check"}, folder.path, options);
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_EQ(flowed(check.out), flowed(piped.out)) << check.out;
    std::string others;  // every line but a target's own
    size_t start = 0;
    for (size_t end = check.out.find('\n'); end != std::string::npos;
         end = check.out.find('\n', start)) {
      std::string line = check.out.substr(start, end - start);
      if (line.rfind("  data/infoeffect/", 0) != 0) others += line + "\n";
      start = end + 1;
    }
    EXPECT_LE(longest_line(others), size_t(columns)) << check.out;
    EXPECT_GT(count_of(check.out, "\n"), count_of(piped.out, "\n")) << check.out;
    // The target lines are a plain run's, whatever the width.
    EXPECT_NE(check.out.find("  " + t[5].target_name + " ... input file '" +
                             source_path(t[5], "") + "' not found\n"),
              std::string::npos)
        << check.out;
  }
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}
#endif

// Unpacked into a folder of its own below the application's: --check says
// where the archive is and what to do; a run and a restore keep their lines;
// nothing outside the working folder is touched.
TEST(CommandLine, UnpackedIntoAFolderOfItsOwn) {
  TempFolder application;
  SampleFolder sample = write_sample_folder(application.path, "");
  std::string unpacked = application / "weather-name-patcher-1.1.0-win64";
  ASSERT_TRUE(std::filesystem::create_directory(unpacked));
  ProgramRun check = run_with(unpacked, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.out,
            "Opening rm384a.dat ... Could not load data file.\n"
            "There is no rm384a.dat in this folder, but the folder above holds one: move the files "
            "from this\nfolder (the programs, restore.bat, README.txt, and the weather folder if "
            "it is here) into that\nfolder, next to rm384a.dat, then start the program there.\n");
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"--restore"}}) {
    ProgramRun run = run_with(unpacked, BASE_PROGRAM, arguments);
    EXPECT_EQ(run.out, "Opening rm384a.dat ... Could not load data file.\n");
  }
  EXPECT_TRUE(read_file(application / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(application / UNDO_FILE));
  EXPECT_FALSE(file_exists(unpacked + "/" + UNDO_FILE));

  // Something named rm384a.dat here is what the user pointed the program at.
  ASSERT_TRUE(std::filesystem::create_directory(unpacked + "/rm384a.dat"));
  check = run_with(unpacked, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check.out, "Opening rm384a.dat ... Could not load data file.\n"
                       "rm384a.dat here cannot be read as the application's archive: another "
                       "program may be using it, this\nuser may not read it, or it is damaged or "
                       "another file of that name.\n");
  // Neither here nor above.
  TempFolder empty;
  check = run_with(empty.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check.out, "Opening rm384a.dat ... Could not load data file.\n"
                       "There is no rm384a.dat in this folder: run the program in the "
                       "application's folder, the one that\nholds rm384a.dat.\n");
}

std::string summary_of(const RunReport& report, const char* folder, int width = 100) {
  struct Call {
    const RunReport* report;
    const char* folder;
    int width;
  } call{&report, folder, width};
  TempFolder capture;
  return capture_stdout(
      [](void* context) {
        Call* c = static_cast<Call*>(context);
        print_plain_summary(*c->report, c->folder, c->width);
      },
      &call, capture / "out");
}

// Wide enough that no line of a summary is broken.
const int UNBROKEN = 1000;

RunReport all_written() {
  RunReport report;
  report.opening = ArchiveOpening::Opened;
  list_weather_targets("", report.targets);
  for (TargetResult& result : report.results) result.outcome = InsertOutcome::Written;
  return report;
}

// No archive here: where the program looked, and, unpacked into a folder of
// its own, where the archive is and what to do.
TEST(CommandLine, PlainSummaryWithoutAnArchive) {
  RunReport report;
  report.opening = ArchiveOpening::NotLoaded;
  EXPECT_EQ(summary_of(report, "C:\\Games\\App", UNBROKEN),
            "\nSummary: no picture was written. There is no readable rm384a.dat in the folder\n"
            "  C:\\Games\\App\n"
            "Put this program in the application's folder, next to rm384a.dat, and start it "
            "there.\n");
  // Something of its name is there, but it does not load.
  report.archive_here = true;
  EXPECT_EQ(summary_of(report, "C:\\Games\\App", UNBROKEN),
            "\nSummary: no picture was written. The file rm384a.dat in the folder\n"
            "  C:\\Games\\App\n"
            "cannot be read as the application's archive: another program may be using it (is "
            "the application running?), this user may not read it, or it is damaged or another "
            "file of that name. Close the application and start this program again; if that does "
            "not help, put back your copy of rm384a.dat.\n");
  report.archive_here = false;
  report.archive_above = true;
  const struct {
    const char* folder;
    const char* above;
  } folders[] = {{"C:\\Games\\App\\weather-name-patcher-1.1.0-win64", "C:\\Games\\App"},
                 {"C:\\weather-name-patcher", "C:\\"},
                 {"/home/player/app/unpacked", "/home/player/app"}};
  for (const auto& f : folders)
    EXPECT_EQ(summary_of(report, f.folder, UNBROKEN),
              std::string("\nSummary: no picture was written. There is no readable rm384a.dat in "
                          "the folder\n  ") +
                  f.folder + "\nbut the folder above it holds one:\n  " + f.above +
                  "\nMove the files from this folder (the programs, restore.bat, README.txt, and "
                  "the weather folder if it is here) into that folder, next to rm384a.dat, then "
                  "start the program there.\n");
}

TEST(CommandLine, PlainSummaryForAWindowOfItsOwn) {
  RunReport report = all_written();
  EXPECT_EQ(summary_of(report, "C:\\Games\\App"), "\nSummary: 32 of 32 pictures were written.\n");

  report.results[2].outcome = InsertOutcome::SourceMissing;
  report.results[5].outcome = InsertOutcome::NotRgba;
  std::string some = summary_of(report, "C:\\Games\\App");
  EXPECT_EQ(some,
            "\nSummary: 30 of 32 pictures were written; 2 were not written:\n"
            "  weatherName002: its PNG file weather/weatherName002.png is not there; the old "
            "picture stays.\n"
            "  weatherName005: its PNG file is not RGBA (red, green, blue and alpha); save it as "
            "RGBA.\n");
  EXPECT_EQ(some.find("read fail"), std::string::npos);

  // A picture whose original could not be kept: the cause the system gave,
  // and what to do.
  const struct {
    SaveFailure failure;
    const char* words;
    const char* remedy;
  } unsaved[] = {
      {SaveFailure::FileNotWritable, "rm384a.dat.weather-undo cannot be written (it is read-only, "
                                     "or another program holds it)",
       "Clear its read-only flag, or close the program that holds it"},
      {SaveFailure::FolderNotWritable, "no file can be made in this folder",
       "Run the program from an administrator prompt, or copy the application to a folder you "
       "own."},
      {SaveFailure::LeftoverHeld, "rm384a.dat.weather-undo.new, left by a run that was stopped, "
                                  "cannot be removed while another program holds it",
       "Close that program, or delete the file"},
      {SaveFailure::DiskFull, "the disk is full", "Free some space on it"},
      {SaveFailure::Other, "(folder not writable, disk full)", "so it was not written."},
  };
  report.results[5].outcome = InsertOutcome::OriginalNotSaved;
  for (const auto& c : unsaved) {
    report.save_failure = c.failure;
    std::string why = summary_of(report, "C:\\Games\\App", UNBROKEN);
    EXPECT_NE(why.find("  weatherName005: its original could not be kept"), std::string::npos) << why;
    EXPECT_NE(why.find(c.words), std::string::npos) << why;
    EXPECT_NE(why.find(c.remedy), std::string::npos) << why;
  }
  report.results[5].outcome = InsertOutcome::NotRgba;
  report.save_failure = SaveFailure::None;

  // An undo file another program holds is not called damaged.
  report.undo_unreadable = report.undo_not_opened = true;
  std::string held = summary_of(report, "C:\\Games\\App", UNBROKEN);
  EXPECT_NE(held.find("cannot be opened now: another program"), std::string::npos) << held;
  EXPECT_EQ(held.find("damaged"), std::string::npos) << held;
  EXPECT_EQ(held.find("--restore"), std::string::npos) << held;
  report.undo_not_opened = false;
  // --restore only where it puts something back (a damaged file), not for
  // a newer release's file, a foreign one or an empty one.
  std::string other = summary_of(report, "C:\\Games\\App", UNBROKEN);
  EXPECT_EQ(other.find("--restore"), std::string::npos) << other;
  EXPECT_NE(other.find("could not be read; the line above says why."), std::string::npos) << other;
  report.restore_helps = true;
  EXPECT_NE(summary_of(report, "C:\\Games\\App").find("--restore"), std::string::npos);
  report.undo_unreadable = report.restore_helps = false;

  // A read-only archive: clear its flag.
  report.opening = ArchiveOpening::NotWritable;
  EXPECT_NE(summary_of(report, "C:\\Games\\App", UNBROKEN).find("Clear its read-only flag"),
            std::string::npos);

  // One that kept being replaced is no read-only one.
  report.opening = ArchiveOpening::Replaced;
  std::string replaced = summary_of(report, "C:\\Games\\App", UNBROKEN);
  EXPECT_NE(replaced.find("replaced by another file each time"), std::string::npos) << replaced;
  EXPECT_EQ(replaced.find("read-only"), std::string::npos) << replaced;

  report.opening = ArchiveOpening::NotLoaded;
  std::string none = summary_of(report, "C:\\Games\\App\\weather-name-patcher-1.1.0");
  EXPECT_NE(none.find("C:\\Games\\App\\weather-name-patcher-1.1.0\n"), std::string::npos) << none;
  EXPECT_NE(none.find("next to rm384a.dat"), std::string::npos) << none;
}

// The summary counts what happened: written, in place already, and one line
// for each cause of the rest, however many pictures share it.
TEST(CommandLine, PlainSummaryCountsWhatHappened) {
  const struct {
    const char* what;
    int in_place;  // the first ones of those written
    std::vector<std::pair<int, InsertOutcome>> not_written;
    SaveFailure save_failure;
    const char* summary;
  } cases[] = {
      {"a second run", 32, {}, SaveFailure::None,
       "\nSummary: nothing was written: all 32 hold these pictures already.\n"},
      {"one in place", 1, {}, SaveFailure::None,
       "\nSummary: 31 of 32 pictures were written; 1 holds its picture already.\n"},
      {"some in place, two missing", 27,
       {{2, InsertOutcome::SourceMissing}, {30, InsertOutcome::SourceMissing}}, SaveFailure::None,
       "\nSummary: 3 of 32 pictures were written; 27 hold these pictures already; 2 were not "
       "written:\n"
       "  weatherName002 and weatherNameB013: their PNG files are not there (such as\n"
       "    weather/weatherName002.png); the old pictures stay.\n"},
      {"all in place but one that cannot be read", 31, {{0, InsertOutcome::SourceUnreadable}},
       SaveFailure::None,
       "\nSummary: nothing was written: 31 hold these pictures already; 1 was not written:\n"
       "  weatherName000: its PNG file weather/weatherName000.png cannot be read (permission); allow "
       "reading\n    it, or copy it again.\n"},
      {"a folder that needs administrator rights", 0,
       {{0, InsertOutcome::OriginalNotSaved}, {1, InsertOutcome::OriginalNotSaved},
        {2, InsertOutcome::OriginalNotSaved}, {3, InsertOutcome::OriginalNotSaved},
        {4, InsertOutcome::NotRgba}, {5, InsertOutcome::NotRgba}},
       SaveFailure::FolderNotWritable,
       "\nSummary: 26 of 32 pictures were written; 6 were not written:\n"
       "  4 pictures: their originals could not be kept: no file can be made in this folder (it is\n"
       "    read-only, or needs administrator rights), so they were not written. Run the program "
       "from an\n    administrator prompt, or copy the application to a folder you own.\n"
       "  weatherName004 and weatherName005: for each, its PNG file is not RGBA (red, green, blue "
       "and\n    alpha); save it as RGBA.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunReport report = all_written();
    report.save_failure = c.save_failure;
    for (const auto& [t, outcome] : c.not_written) report.results[t].outcome = outcome;
    int in_place = 0;
    for (int t = 0; t < WEATHER_TARGET_COUNT && in_place < c.in_place; ++t)
      if (report.results[t].outcome == InsertOutcome::Written) {
        report.results[t].in_place = true;
        ++in_place;
      }
    EXPECT_EQ(summary_of(report, "C:\\Games\\App"), c.summary);
  }

  // A read-only folder: 32 pictures, one cause, one line.
  RunReport read_only = all_written();
  for (TargetResult& result : read_only.results) result.outcome = InsertOutcome::OriginalNotSaved;
  read_only.save_failure = SaveFailure::FolderNotWritable;
  std::string summary = summary_of(read_only, "C:\\Games\\App", UNBROKEN);
  EXPECT_EQ(summary,
            "\nSummary: no picture was written:\n"
            "  32 pictures: their originals could not be kept: no file can be made in this folder "
            "(it is read-only, or needs administrator rights), so they were not written. Run the "
            "program from an administrator prompt, or copy the application to a folder you own.\n");
}

// A real patch run tells its report which pictures it wrote, which were in
// place already and their sizes: a second run's summary says nothing was
// written. Its lines stay those of a plain run.
// Two targets whose entries lie at one place, with one picture: the write
// into the first puts the second one's block in place, which the run must
// see, though it knew the entry's bytes from before that write.
TEST(CommandLine, PatchRunSeesABlockPutInPlaceThroughSharedBytes) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<ListRecord> records = sample.archive.records;
  auto record_of = [&](const std::string& name) {
    return std::find_if(records.begin(), records.end(),
                        [&](const ListRecord& record) { return record.name == name; });
  };
  auto first = record_of(sample.targets[0].target_name), second = record_of(sample.targets[1].target_name);
  ASSERT_TRUE(first != records.end() && second != records.end());
  second->offset = first->offset;
  second->size = first->size;
  BuiltArchive archive = sample.archive;
  std::vector<uint8_t> list = encode_file_list(records);
  std::vector<uint8_t> head = archive_head(uint16_t(records.size()), uint32_t(list.size()), list);
  std::copy(head.begin(), head.end(), archive.bytes.begin());
  write_file(folder / "rm384a.dat", archive.bytes);
  WorkingFolder working(folder.path);
  // A first run, which kept both originals, then one with other pictures,
  // which knew both entries from its announcement.
  for (unsigned seed : {0u, 71u}) {
    SCOPED_TRACE(seed);
    if (seed != 0) write_other_pictures(folder.path, sample, "", seed);
    write_file(folder / source_path(sample.targets[1], ""),
               read_file(folder / source_path(sample.targets[0], "")));
    RunReport report;
    TempFolder capture;
    capture_stdout([](void* context) { patch_run("", static_cast<RunReport*>(context)); }, &report,
                   capture / "out");
    EXPECT_EQ(report.results[0].outcome, InsertOutcome::Written);
    EXPECT_FALSE(report.results[0].in_place);
    EXPECT_EQ(report.results[1].outcome, InsertOutcome::Written);
    EXPECT_TRUE(report.results[1].in_place);
  }
  run_in(folder.path, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive.bytes);
}

// A patch run that cannot go by its undo file tells the summary whether
// --restore would put anything back: only a damaged or cut file's
// originals can come back so.
TEST(CommandLine, PatchRunTellsWhetherARestoreWouldHelp) {
  const struct {
    const char* what;
    size_t cut;  // bytes cut off the end of a first run's undo file; none: `bytes` instead
    std::vector<uint8_t> bytes;
    bool restore_helps;
  } cases[] = {
      {"cut short by a few bytes", 3, {}, true},
      {"empty", 0, {}, false},
      {"another program's file", 0, std::vector<uint8_t>(64, 'x'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    write_sample_folder(folder.path, "");
    run_in(folder, BASE_PROGRAM);
    std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
    if (c.cut != 0) undo.resize(undo.size() - c.cut);
    else undo = c.bytes;
    write_file(folder / UNDO_FILE, undo);
    WorkingFolder working(folder.path);
    RunReport report;
    TempFolder capture;
    capture_stdout([](void* context) { patch_run("", static_cast<RunReport*>(context)); }, &report,
                   capture / "out");
    EXPECT_TRUE(report.undo_unreadable);
    EXPECT_EQ(report.restore_helps, c.restore_helps);
  }
}

TEST(CommandLine, PatchRunReportsWhatWasInPlace) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::remove((folder / source_path(sample.targets[4], "")).c_str());
  WorkingFolder working(folder.path);
  RunReport reports[2];
  for (RunReport& report : reports) {
    TempFolder capture;
    std::string out = capture_stdout(
        [](void* context) { patch_run("", static_cast<RunReport*>(context)); }, &report,
        capture / "out");
    std::string expected = expected_run_output("", "OK\n");
    std::string line = "  " + sample.targets[4].target_name + " ... OK\n";
    expected.replace(expected.find(line), line.size(),
                     "  " + sample.targets[4].target_name +
                         " ... input file 'weather/weatherName004.png' not found\n");
    EXPECT_EQ(out, expected);
  }
  for (int t = 0; t < WEATHER_TARGET_COUNT; ++t) {
    SCOPED_TRACE(t);
    EXPECT_FALSE(reports[0].results[t].in_place);
    EXPECT_EQ(reports[1].results[t].in_place, t != 4);
    // The sample also holds the target that is never written.
    size_t i = 0;
    while (sample.targets[i].target_name != reports[1].targets[t].target_name) ++i;
    const PictureSize& size = reports[1].results[t].size;
    EXPECT_EQ(size.width, t == 4 ? 0u : sample.pictures[i].width);
    EXPECT_EQ(size.height, t == 4 ? 0u : sample.pictures[i].height);
    EXPECT_EQ(size.room, t == 4 ? 0u : sample.records[i].size - 17);
  }
  EXPECT_EQ(summary_of(reports[0], "C:\\Games\\App"),
            "\nSummary: 31 of 32 pictures were written; 1 was not written:\n"
            "  weatherName004: its PNG file weather/weatherName004.png is not there; the old "
            "picture stays.\n");
  // Every source back: nothing new, nothing written.
  write_file(folder / source_path(sample.targets[4], ""), encode_png(sample.pictures[4]));
  RunReport third;
  TempFolder capture;
  capture_stdout([](void* context) { patch_run("", static_cast<RunReport*>(context)); }, &third,
                 capture / "out");
  EXPECT_EQ(summary_of(third, "C:\\Games\\App"),
            "\nSummary: 1 of 32 pictures were written; 31 hold these pictures already.\n");
  RunReport fourth;
  capture_stdout([](void* context) { patch_run("", static_cast<RunReport*>(context)); }, &fourth,
                 capture / "out2");
  EXPECT_EQ(summary_of(fourth, "C:\\Games\\App"),
            "\nSummary: nothing was written: all 32 hold these pictures already.\n");
}

// A picture that leaves a row of its own or more of its space unused is
// warned of; one that leaves fewer bytes than a row is not.
TEST(CommandLine, PlainSummaryWarnsOfSmallerPictures) {
  const struct {
    const char* what;
    std::vector<std::pair<int, PictureSize>> sizes;
    const char* warning;  // "" for none
  } cases[] = {
      {"exactly its space", {{1, {12, 3, 144}}}, ""},
      {"fewer spare bytes than a row", {{1, {13, 2, 144}}, {2, {15, 4, 251}}}, ""},
      {"one row spare", {{1, {12, 2, 144}}},
       "Warning: weatherName001 (12 x 2 pixels) is smaller than the space it replaces: it will look "
       "garbled\nunless the original is that small too.\n"},
      {"two of them", {{1, {12, 2, 144}}, {7, {5, 5, 144}}, {8, {13, 2, 144}}},
       "Warning: weatherName001 and weatherName007 are smaller than the spaces they replace: they "
       "will look\ngarbled unless the originals are that small too (--check shows their sizes).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunReport report = all_written();
    for (const auto& [t, size] : c.sizes) report.results[t].size = size;
    EXPECT_EQ(summary_of(report, "C:\\Games\\App"),
              "\nSummary: 32 of 32 pictures were written.\n" + std::string(c.warning));
  }
  // In place already, it is still smaller.
  RunReport again = all_written();
  for (TargetResult& result : again.results) result.in_place = true;
  again.results[1].size = {12, 2, 144};
  EXPECT_NE(summary_of(again, "C:\\Games\\App").find("Warning: weatherName001 (12 x 2 pixels)"),
            std::string::npos);
}

// The summary breaks its lines at blanks to the console's width: every
// line fits, and no word is lost or cut.
TEST(CommandLine, PlainSummaryFitsTheConsole) {
  RunReport report = all_written();
  for (int t = 0; t < 6; ++t) report.results[t].outcome = InsertOutcome::OriginalNotSaved;
  report.results[9].outcome = InsertOutcome::SourceUnreadable;
  report.results[12].outcome = InsertOutcome::WriteFailed;
  report.save_failure = SaveFailure::LeftoverHeld;
  report.results[20].size = {5, 5, 144};
  report.not_on_disk = true;
  auto words = [](const std::string& text) {
    std::vector<std::string> all;
    std::string word;
    for (char c : text + " ") {
      if (c == ' ' || c == '\n') {
        if (!word.empty()) all.push_back(word);
        word.clear();
      } else {
        word += c;
      }
    }
    return all;
  };
  const std::vector<std::string> unbroken = words(summary_of(report, "C:\\Games\\App", UNBROKEN));
  for (int width : {100, 80, 60, 40}) {
    SCOPED_TRACE(width);
    std::string summary = summary_of(report, "C:\\Games\\App", width);
    EXPECT_LE(longest_line(summary), size_t(width)) << summary;
    EXPECT_EQ(words(summary), unbroken) << summary;
    EXPECT_GT(count_of(summary, "\n"), count_of(summary_of(report, "C:\\Games\\App", UNBROKEN), "\n"));
  }
}

// What the user may have meant by a missing source, found in a real folder.
TEST(CommandLine, PlainSummaryPointsAtNearMisses) {
  TempFolder folder;
  write_file(folder / "weather/weatherName002.png.png", {1});
  write_file(folder / "weather/weatherName003en.png", {1});
  write_file(folder / "weather/weather/weatherName007.png", {1});
  write_file(folder / "weather/weather/weatherName008.png", {1});
  write_file(folder / "weatherName009.png", {1});
  RunReport report = all_written();
  for (int t : {2, 3, 4, 7, 8, 9}) report.results[t].outcome = InsertOutcome::SourceMissing;
  report.results[6].outcome = InsertOutcome::SourceUnreadable;
  look_for_near_misses(&report, folder.path.c_str());
  EXPECT_EQ(summary_of(report, "C:\\Games\\App", UNBROKEN),
            "\nSummary: 25 of 32 pictures were written; 7 were not written:\n"
            "  weatherName002: its PNG file weather/weatherName002.png is not there, but "
            "weather/weatherName002.png.png is: rename it to weatherName002.png (Windows hides "
            "the last .png).\n"
            "  weatherName003: its PNG file weather/weatherName003.png is not there, but "
            "weather/weatherName003en.png is, a name that weather-name-patcher-en reads: start "
            "that program instead, or rename it.\n"
            "  weatherName004: its PNG file weather/weatherName004.png is not there; the old "
            "picture stays.\n"
            "  weatherName006: its PNG file weather/weatherName006.png cannot be read "
            "(permission); allow reading it, or copy it again.\n"
            "  weatherName007 and weatherName008: their PNG files are not there, but "
            "weather/weather/weatherName007.png and more are, one folder too deep: move them up "
            "into the folder weather.\n"
            "  weatherName009: its PNG file weather/weatherName009.png is not there, but "
            "weatherName009.png lies beside rm384a.dat: move it into the folder named weather.\n");

  // The variant program over the base program's pictures: the other
  // program is meant only where more of its names are there than of this
  // one's (weatherName003en.png is this one's); else the few are renamed.
  write_file(folder / "weather/weatherNameB000.png", {1});
  RunReport variant;
  variant.opening = ArchiveOpening::Opened;
  variant.source_suffix = "en";
  list_weather_targets("en", variant.targets);
  for (TargetResult& result : variant.results) result.outcome = InsertOutcome::SourceMissing;
  look_for_near_misses(&variant, folder.path.c_str());
  std::string tie = summary_of(variant, "C:\\Games\\App", UNBROKEN);
  EXPECT_NE(tie.find("  weatherNameB000: its PNG file weather/weatherNameB000en.png is not "
                     "there, but weather/weatherNameB000.png is, a name that weather-name-patcher "
                     "reads: rename it to weatherNameB000en.png.\n"),
            std::string::npos)
      << tie;
  write_file(folder / "weather/weatherNameB001.png", {1});
  look_for_near_misses(&variant, folder.path.c_str());
  std::string more = summary_of(variant, "C:\\Games\\App", UNBROKEN);
  EXPECT_NE(more.find("  weatherNameB000 and weatherNameB001: their PNG files are not there, but "
                      "weather/weatherNameB000.png and more are, names that weather-name-patcher "
                      "reads: start that program instead, or rename them.\n"),
            std::string::npos)
      << more;
  write_file(folder / "weather/weatherName004en.png", {1});
  look_for_near_misses(&variant, folder.path.c_str());
  std::string as_many = summary_of(variant, "C:\\Games\\App", UNBROKEN);
  EXPECT_NE(as_many.find("  weatherNameB000 and weatherNameB001: their PNG files are not there, "
                         "but weather/weatherNameB000.png and more are, names that "
                         "weather-name-patcher reads: rename each to the name this program "
                         "reads (such as weatherNameB000en.png).\n"),
            std::string::npos)
      << as_many;

  // No weather folder at all: one line, with the folder as it is named.
  TempFolder empty;
  look_for_near_misses(&variant, empty.path.c_str());
  const char* folder_name = "C:\\Spiele \xC3\x84 \xC3\xBC \xE6\x97\xA5\xE6\x9C\xAC";
  EXPECT_EQ(summary_of(variant, folder_name),
            "\nSummary: no picture was written: there is no folder named weather in\n  " +
                std::string(folder_name) +
                "\nPut the PNG files into a folder named weather beside rm384a.dat, then start "
                "the program again.\n");

  // The pictures beside the archive, with no weather folder: where to put them.
  TempFolder beside;
  for (const TargetNames& target : variant.targets)
    write_file(beside / std::filesystem::path(target.source_path).filename().string(), {1});
  look_for_near_misses(&variant, beside.path.c_str());
  EXPECT_EQ(summary_of(variant, "C:\\Games\\App", UNBROKEN),
            "\nSummary: no picture was written:\n"
            "  32 pictures: their PNG files are not there, but weatherName000en.png and more lie "
            "beside rm384a.dat: move them into a new folder named weather.\n");
}

// --check gives the same hints, found the same way, after its count.
TEST(CommandLine, CheckPointsAtNearMisses) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  const std::vector<WeatherTarget>& t = sample.targets;
  auto move = [&](size_t i, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(folder / to).parent_path());
    std::filesystem::rename(folder / source_path(t[i], ""), folder / to);
  };
  move(2, "weather/weatherName002.png.png");
  move(3, "weather/weatherName003en.png");
  move(4, "weather/weather/weatherName004.png");
  move(5, "weatherName005.png");
  ProgramRun check = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check.exit_status, 0);
  const std::string count = "\n28 would be written, 0 hold it already, 0 would not, 4 have no "
                            "source, 0 have no entry.\n";
  size_t after_count = check.out.find(count);
  ASSERT_NE(after_count, std::string::npos) << check.out;
  EXPECT_EQ(check.out.substr(after_count + count.size()),
            "weatherName002: its PNG file weather/weatherName002.png is not there, but\n"
            "weather/weatherName002.png.png is: rename it to weatherName002.png (Windows hides the "
            "last .png).\n"
            "weatherName003: its PNG file weather/weatherName003.png is not there, but\n"
            "weather/weatherName003en.png is, a name that weather-name-patcher-en reads: rename it "
            "to\nweatherName003.png.\n"
            "weatherName004: its PNG file weather/weatherName004.png is not there, but\n"
            "weather/weather/weatherName004.png is, one folder too deep: move it up into the folder "
            "weather.\n"
            "weatherName005: its PNG file weather/weatherName005.png is not there, but "
            "weatherName005.png lies\nbeside rm384a.dat: move it into the folder named weather.\n");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);

#if !defined(_WIN32)
  // Where names differ by case, a folder "Weather" is not "weather".
  TempFolder cased;
  SampleFolder cased_sample = write_sample_folder(cased.path, "");
  std::filesystem::rename(cased / "weather", cased / "Weather");
  ProgramRun cased_check = run_with(cased.path, BASE_PROGRAM, {"--check"});
  EXPECT_NE(cased_check.out.find("\n32 pictures: their PNG files are not there, but "
                                 "Weather/weatherName000.png and more are, in a folder\nwhose "
                                 "name differs by case, which counts here: rename the folder "
                                 "Weather to weather.\n"),
            std::string::npos)
      << cased_check.out;
  EXPECT_EQ(cased_check.out.find("There is no folder"), std::string::npos) << "the hint says more";
#endif
}

// Every line --check prints fits 100 columns, into a pipe too: the longest
// names (the variant's), every kind of detail and the lines that say why
// nothing would be written.
TEST(CommandLine, CheckLinesFitAHundredColumns) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "en");
  const std::vector<WeatherTarget>& t = sample.targets;
  write_file(folder / source_path(t[0], "en"), encode_png(make_picture(2, 1, 6, 8, 5)));
  std::remove((folder / source_path(t[1], "en")).c_str());
  write_file(folder / source_path(t[2], "en"), {1, 2, 3});
  write_file(folder / source_path(t[3], "en"), encode_png(make_picture(64, 64, 6, 8, 5)));
  std::filesystem::rename(folder / source_path(t[4], "en"),
                          folder / (source_path(t[4], "en") + ".png"));
  std::filesystem::rename(folder / source_path(t[5], "en"), folder / source_path(t[5], ""));
#if !defined(_WIN32)
  chmod((folder / source_path(t[6], "en")).c_str(), 0);
#endif
  const struct {
    const char* what;
    std::vector<uint8_t> undo;  // written as the undo file; none: no file
  } cases[] = {
      {"no undo file", {}},
      {"an undo file of something else", std::vector<uint8_t>(64, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::remove((folder / UNDO_FILE).c_str());
    if (!c.undo.empty()) write_file(folder / UNDO_FILE, c.undo);
    ProgramRun check = run_with(folder.path, VARIANT_PROGRAM, {"--check"});
    EXPECT_EQ(check.exit_status, 1);
    EXPECT_LE(longest_line(check.out), 100u) << check.out;
  }
#if !defined(_WIN32)
  // A link where the undo file should be: the longest reason there is.
  std::remove((folder / UNDO_FILE).c_str());
  write_file(folder / "elsewhere", {1});
  ASSERT_EQ(symlink((folder / "elsewhere").c_str(), (folder / UNDO_FILE).c_str()), 0);
  ProgramRun linked = run_with(folder.path, VARIANT_PROGRAM, {"--check"});
  EXPECT_NE(linked.out.find("it is a link or not a plain file"), std::string::npos) << linked.out;
  EXPECT_LE(longest_line(linked.out), 100u) << linked.out;
  // A read-only archive: why it could not be written, and what to do.
  std::remove((folder / UNDO_FILE).c_str());
  chmod((folder / "rm384a.dat").c_str(), 0444);
  std::string not_run;
  ProgramRun read_only = run_without_root(VARIANT_PROGRAM, folder.path, &not_run, {"--check"});
  if (not_run.empty()) {
    EXPECT_NE(read_only.out.find("rm384a.dat cannot be opened for writing"), std::string::npos)
        << read_only.out;
    EXPECT_LE(longest_line(read_only.out), 100u) << read_only.out;
  }
#endif
}

}  // namespace

namespace {

// Sources refused as no PNG or not RGBA, one for each of the first targets
// (none of them the one never patched), and how --check and the summary
// name each.
struct RefusedSourceCase {
  const char* what;
  std::vector<uint8_t> bytes;
  const char* code;   // the plain run's outcome
  std::string named;  // the words, unwrapped
};

std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<RefusedSourceCase> refused_source_cases() {
  PngPicture palette_trns = make_picture(13, 5, 3);
  palette_trns.with_trns = true;
  const std::string as_png =
      " renamed to .png: open it in a paint program and save it as PNG with transparency (RGBA)";
  const std::string as_rgba = ", not RGBA: save it as RGBA, 8 bits per channel (in GIMP: ";
  return {
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, "read fail? 1",
       "it is a JPEG picture" + as_png},
      {"GIF", bytes_of(std::string("GIF89a\x18\0\x08\0", 10)), "read fail? 1",
       "it is a GIF picture" + as_png},
      {"BMP", bytes_of(std::string("BM\x36\x03\0\0\0\0\0\0", 10)), "read fail? 1",
       "it is a BMP picture" + as_png},
      {"WebP", bytes_of(std::string("RIFF\x24\0\0\0WEBPVP8 ", 16)), "read fail? 1",
       "it is a WebP picture (or another RIFF file)" + as_png},
      {"empty", {}, "read fail? 1", "it is empty (0 bytes): copy the PNG picture again"},
      {"text", bytes_of("weather name 000\n"), "read fail? 1",
       "it is a text file, not a picture: put the PNG picture in its place"},
      {"palette", encode_png(make_picture(24, 8, 3)), "read fail? 5",
       "it is a palette (indexed) PNG, 24 x 8 pixels" + as_rgba +
           "Image > Mode > RGB, then Layer > Transparency > Add Alpha Channel)"},
      {"palette with tRNS", encode_png(palette_trns), "read fail? 5",
       "it is a palette (indexed) PNG with transparency, 13 x 5 pixels" + as_rgba +
           "Image > Mode > RGB, which keeps its transparency)"},
      {"grey", encode_png(make_picture(9, 7, 0)), "read fail? 5",
       "it is a grey PNG, 9 x 7 pixels" + as_rgba +
           "Image > Mode > RGB, then Layer > Transparency > Add Alpha Channel)"},
      {"grey with alpha", encode_png(make_picture(11, 3, 4)), "read fail? 5",
       "it is a grey PNG with alpha, 11 x 3 pixels" + as_rgba +
           "Image > Mode > RGB, which keeps its alpha)"},
      {"RGB", encode_png(make_picture(17, 6, 2)), "read fail? 5",
       "it is an RGB PNG without alpha, 17 x 6 pixels" + as_rgba +
           "Layer > Transparency > Add Alpha Channel)"},
  };
}

// A plain run's output with the refused targets' codes, and nothing else.
std::string plain_run_with_refused(const SampleFolder& sample,
                                   const std::vector<RefusedSourceCase>& cases) {
  std::string expected = expected_run_output("", "OK\n");
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string line = "  " + sample.targets[i].target_name + " ... OK\n";
    expected.replace(expected.find(line), line.size(),
                     "  " + sample.targets[i].target_name + " ... " + cases[i].code + "\n");
  }
  return expected;
}

std::string unwrapped(std::string text) {
  for (size_t at; (at = text.find("\n        ")) != std::string::npos;) text.replace(at, 9, " ");
  return text;
}

// --check names each refused source for what it is, on a line of its own
// under the target's, its size too when it is a PNG; a plain run prints
// the codes it always did, and nothing on the error stream.
TEST(CommandLine, CheckNamesARefusedSourceForWhatItIs) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<RefusedSourceCase> cases = refused_source_cases();
  ASSERT_LE(cases.size(), 11u);  // number 11 is never patched
  for (size_t i = 0; i < cases.size(); ++i)
    write_file(folder / source_path(sample.targets[i], ""), cases[i].bytes);

  ProgramRun check = run_with(folder.path, BASE_PROGRAM, {"--check"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.err, "");
  EXPECT_LE(longest_line(check.out), 100u) << check.out;
  EXPECT_EQ(check.out.find("no transparency"), std::string::npos) << check.out;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    const std::string& name = sample.targets[i].target_name;
    std::string block = unwrapped(block_of(check.out, name));
    EXPECT_EQ(block.rfind("  " + name + " ... " + cases[i].code + "\n      " + cases[i].named +
                              "\n      room for ",
                          0),
              0u)
        << block;
  }
  EXPECT_NE(check.out.find("\n21 would be written, 0 hold it already, 11 would not, 0 have no "
                           "source, 0 have no entry.\n"),
            std::string::npos)
      << check.out;

  ProgramRun plain = run_with(folder.path, BASE_PROGRAM, {});
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_EQ(plain.out, plain_run_with_refused(sample, cases));
  EXPECT_EQ(plain.err, "");
}

// The summary names them too, one line for each kind: with the size that
// all of a kind share, or none when their sizes differ.
TEST(CommandLine, PlainSummaryNamesARefusedSourceForWhatItIs) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<RefusedSourceCase> cases = refused_source_cases();
  for (size_t i = 0; i < cases.size(); ++i)
    write_file(folder / source_path(sample.targets[i], ""), cases[i].bytes);
  WorkingFolder working(folder.path);
  auto patched = [&](RunReport* report) {
    TempFolder capture;
    return capture_stdout([](void* context) { patch_run("", static_cast<RunReport*>(context)); },
                          report, capture / "out");
  };
  RunReport report;
  EXPECT_EQ(patched(&report), plain_run_with_refused(sample, cases));
  std::string summary = summary_of(report, "C:\\Games\\App", UNBROKEN);
  EXPECT_EQ(summary.rfind("\nSummary: 21 of 32 pictures were written; 11 were not written:\n", 0), 0u)
      << summary;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    char name[32];
    std::snprintf(name, sizeof name, "weatherName%03zu", i);
    EXPECT_NE(summary.find(std::string("\n  ") + name + ": " + cases[i].named + ".\n"),
              std::string::npos)
        << summary;
  }
  EXPECT_EQ(summary.find("no transparency"), std::string::npos) << summary;
  EXPECT_EQ(summary.find("read fail"), std::string::npos) << summary;
  EXPECT_LE(longest_line(summary_of(report, "C:\\Games\\App")), 100u);

  // Two grey ones share a line, and their size when they share it.
  const std::string grey_rest =
      ", not RGBA: save each as RGBA, 8 bits per channel (in GIMP: Image > Mode > RGB, then Layer "
      "> Transparency > Add Alpha Channel)";
  const struct {
    uint32_t width, height;
    std::string line;
  } greys[] = {
      {9, 7, "  weatherName008 and weatherName012: each is a grey PNG, 9 x 7 pixels" + grey_rest +
                 ".\n"},
      {5, 5, "  weatherName008 and weatherName012: each is a grey PNG of different sizes (--check "
             "gives each one's)" + grey_rest + ".\n"},
  };
  for (const auto& grey : greys) {
    SCOPED_TRACE(grey.width);
    write_file(folder / source_path(sample.targets[12], ""),
               encode_png(make_picture(grey.width, grey.height, 0)));
    RunReport two;
    patched(&two);
    std::string with_two = summary_of(two, "C:\\Games\\App", UNBROKEN);
    EXPECT_NE(with_two.find(grey.line), std::string::npos) << with_two;
    EXPECT_EQ(count_of(with_two, "grey PNG,") + count_of(with_two, "grey PNG of"), 1u) << with_two;
  }
}

}  // namespace
