#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <cstdio>

#include <string>
#include <vector>

#include "program_checks.h"
#include "archive/archive_index.h"
#include "archive/entry_access.h"
#include "program/console_window.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"

namespace {


// The archive a full run must leave: every target but number 11 carries its
// source's pixels after its 17 header bytes; nothing else differs.
std::vector<uint8_t> expected_after_full_run(const SampleFolder& sample) {
  std::vector<uint8_t> bytes = sample.archive.bytes;
  for (size_t t = 0; t < sample.targets.size(); ++t)
    if (sample.targets[t].target_name != SKIPPED_TARGET)
      store_in_entry(bytes, sample.records[t], 17, bgra_block(sample.pictures[t]));
  return bytes;
}

// Whole runs on a sample folder: which program, which sources are on disk,
// what it prints and what the archive holds afterwards.
TEST(PatchProgram, WholeRuns) {
  const struct {
    const char* what;
    const std::string* program;
    const char* sources;      // suffix of the source names written
    const char* run_suffix;   // suffix of the source names the program reads
    const char* outcome;      // every target's outcome
    bool writes_every_target;
  } cases[] = {
      {"base build patches every target", &BASE_PROGRAM, "", "", "OK\n", true},
      {"variant build patches every target from its own sources", &VARIANT_PROGRAM, "en", "en",
       "OK\n", true},
      {"variant build looks only for its own sources", &VARIANT_PROGRAM, "", "en",
       "input file '{source}' not found\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, c.sources);
    ProgramRun run = run_program({*c.program}, folder.path);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, expected_run_output(c.run_suffix, c.outcome));
    EXPECT_EQ(run.err, "");
    std::vector<uint8_t> expected =
        c.writes_every_target ? expected_after_full_run(sample) : sample.archive.bytes;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected);
  }
}

TEST(PatchProgram, PatchedEntriesReadBackAsHeaderThenPixelsThenTheRest) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  ASSERT_EQ(run_program({BASE_PROGRAM}, folder.path).exit_status, 0);
  auto index = load_archive_index((folder / "rm384a.dat").c_str());
  ASSERT_TRUE(index);
  for (size_t t = 0; t < sample.targets.size(); ++t) {
    const std::string& name = sample.targets[t].target_name;
    std::vector<uint8_t> stored = entry_data(sample.archive.bytes, sample.records[t]);
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> data = find_and_read_entry(index.get(), name.c_str(), &size);
    ASSERT_TRUE(data) << name;
    ASSERT_EQ(size, stored.size()) << name;
    std::vector<uint8_t> expected = stored;
    if (name != SKIPPED_TARGET) {
      std::vector<uint8_t> block = bgra_block(sample.pictures[t]);
      std::copy(block.begin(), block.end(), expected.begin() + 17);
    }
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.get())) << name;
  }
}

TEST(PatchProgram, FolderWithoutArchive) {
  TempFolder folder;
  for (const std::string& program : {BASE_PROGRAM, VARIANT_PROGRAM}) {
    ProgramRun run = run_program({program}, folder.path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "Opening rm384a.dat ... Could not load data file.\n");
    EXPECT_EQ(run.err, "");
  }
}

TEST(PatchProgram, ArchiveWithoutTargets) {
  TempFolder folder;
  std::vector<uint8_t> archive =
      build_archive({{"data/effect/weatherName000.cv2", cv2_entry_data(40, 1)},
                     {"data/infoeffect/weatherName000.png", cv2_entry_data(40, 2)}}).bytes;
  write_file(folder / "rm384a.dat", archive);
  write_sample_folder(folder / "unused", "");
  ProgramRun run = run_program({BASE_PROGRAM}, folder.path);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, expected_run_output("", "not found in datfile\n"));
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
}

TEST(PatchProgram, ArchiveThatCannotBeOpenedForUpdate) {
#if defined(_WIN32)
  GTEST_SKIP() << ROOT_WRITES_UNDER_WINE;
#else
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  chmod(folder.path.c_str(), 0755);
  chmod((folder / "rm384a.dat").c_str(), 0444);
  std::string not_run;
  ProgramRun run = run_without_root(BASE_PROGRAM, folder.path, &not_run);
  if (!not_run.empty()) GTEST_SKIP() << not_run;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, "Opening rm384a.dat ... Could not open data file for writing.\n");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
#endif
}

#if !defined(_WIN32)
// A source of a few dozen bytes whose chunk after IHDR announces nearly 2 GiB.
// Found by fuzzing: libpng sized and zeroed a buffer by that length; then a
// refused buffer made the tEXt handler parse the chunk's data as chunks.
TEST(PatchProgram, SourceClaimingAHugeChunkDoesNotTakeItsMemory) {
  for (const char* type : {"sPLT", "tEXt"}) {
    SCOPED_TRACE(type);
    TempFolder folder;
    std::vector<uint8_t> source = encode_png(make_picture(4, 3));
    ChunkPlace ihdr;
    ASSERT_TRUE(find_chunk(source, "IHDR", &ihdr));
    source.resize(ihdr.start + 12 + ihdr.length);
    const uint8_t huge_length[] = {0x7F, 0xFF, 0xFF, 0xF0};
    source.insert(source.end(), std::begin(huge_length), std::end(huge_length));
    source.insert(source.end(), type, type + 4);
    source.insert(source.end(), {'A', 0, 0, 0});
    std::vector<uint8_t> archive =
        build_archive({{"data/infoeffect/weatherName000.cv2", cv2_entry_data(48, 1)}}).bytes;
    write_file(folder / "rm384a.dat", archive);
    write_file(folder / "weather/weatherName000.png", source);
    ProgramRun run = run_program({BASE_PROGRAM}, folder.path);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_NE(run.out.find("  data/infoeffect/weatherName000.cv2 ... read fail? 4\n"), std::string::npos);
    EXPECT_EQ(run.err, "libpng error: " + std::string(type) + ": larger than the whole file\n");
    EXPECT_LT(run.max_rss_kib, 64 * 1024) << "the announced chunk length was allocated";
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
  }
}

// A source of 6 x 5 pixels with 16 chunks of `type`, each holding `data`.
std::vector<uint8_t> source_with_chunks(const char* type, const std::string& data) {
  std::vector<uint8_t> source = encode_png(make_picture(6, 5));
  for (int n = 0; n < 16; ++n) insert_chunk_before(source, "IDAT", type, data);
  return source;
}

// What text chunks and colour profiles would inflate to is never made: a
// source full of them costs a run no more memory than the same source with
// the chunks under a type libpng does not know. libpng would keep every
// text it inflated, and take a profile's whole size for each profile.
TEST(PatchProgram, WhatChunksWouldInflateToIsNeverMade) {
  const struct {
    const char* type;
    std::string data;
  } cases[] = {
      {"zTXt", std::string("Comment\0\0", 9) + zlib_stream("", 't', 7900000)},
      {"iTXt", std::string("Comment\0\1\0\0\0", 12) + zlib_stream("", 't', 7900000)},
      {"iCCP", std::string("ICC\0\0", 5) + zlib_stream(colour_profile_header(7900000), '\0', 7900000)},
  };
  std::vector<uint8_t> archive =
      build_archive({{"data/infoeffect/weatherName000.cv2", cv2_entry_data(17 + 6 * 5 * 4, 1)}}).bytes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    long peak_kib[2] = {};
    for (const char* type : {c.type, "prVt"}) {
      TempFolder folder;
      write_file(folder / "rm384a.dat", archive);
      write_file(folder / "weather/weatherName000.png", source_with_chunks(type, c.data));
      ProgramRun run = run_program({BASE_PROGRAM, "--check"}, folder.path);
      EXPECT_NE(run.out.find("weatherName000.cv2 ... OK\n      6 x 5 pixels"), std::string::npos) << run.out;
      peak_kib[type == c.type ? 0 : 1] = run.max_rss_kib;
    }
    EXPECT_LT(peak_kib[0], peak_kib[1] + 4 * 1024) << "what a chunk inflates to was made";
  }
}

// A header may announce a list of up to 4 GiB; what is read and held must
// follow the records, which here all sit at the start of a 3.75 GiB list.
TEST(PatchProgram, HugeAnnouncedListIsReadOnlyUpToItsLastRecord) {
  TempFolder folder;
  const uint32_t list_length = 0xF0000000u;
  PngPicture picture = make_picture(5, 4);
  std::vector<uint8_t> entry = cv2_entry_data(5 * 4 * 4, 3);
  ListRecord record{6 + list_length, uint32_t(entry.size()), "data/infoeffect/weatherName000.cv2"};
  std::vector<uint8_t> head = long_list_head(1, list_length, encode_file_list({record}));
  std::string archive_path = folder / "rm384a.dat";
  write_file(archive_path, head);
  std::vector<uint8_t> stored = entry;
  uint8_t key = reference_entry_key(record.offset);
  for (uint8_t& byte : stored) byte ^= key;
  FILE* file = std::fopen(archive_path.c_str(), "r+b");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fseeko(file, off_t{record.offset}, SEEK_SET), 0);  // the gap stays a hole
  ASSERT_EQ(std::fwrite(stored.data(), 1, stored.size(), file), stored.size());
  ASSERT_EQ(std::fclose(file), 0);
  write_file(folder / "weather/weatherName000.png", encode_png(picture));

  RunOptions options;
  options.timeout_seconds = 120;
  ProgramRun run = run_program({BASE_PROGRAM}, folder.path, options);
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_NE(run.out.find("  data/infoeffect/weatherName000.cv2 ... OK\n"), std::string::npos) << run.out;
  EXPECT_LT(run.max_rss_kib, 64 * 1024) << "the announced list was held";

  std::vector<uint8_t> written(stored.size());
  file = std::fopen(archive_path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(fseeko(file, off_t{record.offset}, SEEK_SET), 0);
  ASSERT_EQ(std::fread(written.data(), 1, written.size(), file), written.size());
  std::fclose(file);
  for (uint8_t& byte : written) byte ^= key;
  std::vector<uint8_t> block = bgra_block(picture);
  std::copy(block.begin(), block.end(), entry.begin() + 17);
  EXPECT_TRUE(written == entry);
}

// A FIFO blocks an open, or every read, until a writer comes; none comes.
// A plain run's lines stay as they were; --check names what is there
// instead of each source, and counts it as a source that would not be written.
TEST(PatchProgram, FifosAreNotOpened) {
  RunOptions options;
  options.timeout_seconds = 60;
  {
    TempFolder folder;
    ASSERT_EQ(mkfifo((folder / "rm384a.dat").c_str(), 0644), 0);
    ProgramRun run = run_program({BASE_PROGRAM}, folder.path, options);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.out, "Opening rm384a.dat ... Could not load data file.\n");
  }
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::string fifo_source = folder / source_path(sample.targets[0], "");
  ASSERT_EQ(std::remove(fifo_source.c_str()), 0);
  ASSERT_EQ(mkfifo(fifo_source.c_str(), 0644), 0);
  // A folder or device in place of a source reads as no PNG, as it always did.
  std::string folder_source = folder / source_path(sample.targets[1], "");
  ASSERT_EQ(std::remove(folder_source.c_str()), 0);
  ASSERT_EQ(mkdir(folder_source.c_str(), 0755), 0);
  std::string device_source = folder / source_path(sample.targets[2], "");
  ASSERT_EQ(std::remove(device_source.c_str()), 0);
  ASSERT_EQ(symlink("/dev/null", device_source.c_str()), 0);
  std::string socket_source = folder / source_path(sample.targets[3], "");
  ASSERT_EQ(std::remove(socket_source.c_str()), 0);
  int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listening, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_source.size(), sizeof address.sun_path) << "a temporary folder too deep";
  std::copy(socket_source.begin(), socket_source.end(), address.sun_path);
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  close(listening);
  ProgramRun run = run_program({BASE_PROGRAM}, folder.path, options);
  EXPECT_EQ(run.exit_status, 0);
  std::string expected = expected_run_output("", "OK\n");
  auto replace_line = [&](const WeatherTarget& target, const std::string& outcome) {
    std::string start = "  " + target.target_name + " ... ";
    size_t at = expected.find(start) + start.size();
    expected.replace(at, 3, outcome);
  };
  replace_line(sample.targets[0], "input file 'weather/weatherName000.png' not found\n");
  replace_line(sample.targets[1], "read fail? 1\n");
  replace_line(sample.targets[2], "read fail? 1\n");
  replace_line(sample.targets[3], "input file 'weather/weatherName003.png' not found\n");
  EXPECT_EQ(run.out, expected);

  ProgramRun check = run_program({BASE_PROGRAM, "--check"}, folder.path, options);
  EXPECT_EQ(check.exit_status, 1) << check.out;
  for (const char* lines :
       {"weatherName000.cv2 ... input file 'weather/weatherName000.png' cannot be read\n"
        "      it is a named pipe (FIFO), not a file: put the PNG picture in its place\n",
        "weatherName001.cv2 ... read fail? 1\n"
        "      it is a folder, not a file: put the PNG picture in its place\n",
        "weatherName002.cv2 ... read fail? 1\n"
        "      it is a device, not a file: put the PNG picture in its place\n",
        "weatherName003.cv2 ... input file 'weather/weatherName003.png' cannot be read\n"
        "      it is a socket, not a file: put the PNG picture in its place\n"})
    EXPECT_NE(check.out.find(lines), std::string::npos) << lines << check.out;
  // The plain run above wrote the other 28.
  EXPECT_NE(check.out.find("\n0 would be written, 28 hold it already, 4 would not, 0 have no "
                           "source, 0 have no entry.\n"),
            std::string::npos)
      << check.out;
}

// A terminal in place of a source: a read would wait for input that never
// comes, holding the run lock, and every later run would be refused. It is
// never opened, so what waits on it stays unread and every run ends.
TEST(PatchProgram, TerminalsInPlaceOfSourcesAreNeverOpened) {
  struct Descriptor {
    int fd;
    ~Descriptor() {
      if (fd >= 0) close(fd);
    }
  };
  Descriptor master{posix_openpt(O_RDWR | O_NOCTTY)};
  if (master.fd < 0) GTEST_SKIP() << "no pseudo-terminals here";
  ASSERT_EQ(grantpt(master.fd), 0);
  ASSERT_EQ(unlockpt(master.fd), 0);
  std::string terminal_name = ptsname(master.fd);
  Descriptor terminal{open(terminal_name.c_str(), O_RDWR | O_NOCTTY)};
  ASSERT_GE(terminal.fd, 0);
  termios raw;
  ASSERT_EQ(tcgetattr(terminal.fd, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(terminal.fd, TCSANOW, &raw), 0);
  // A picture that fits the first target waits on the terminal: a run that
  // read it would write it.
  std::vector<uint8_t> waiting = encode_png(make_picture(2, 2));
  ASSERT_EQ(write(master.fd, waiting.data(), waiting.size()), ssize_t(waiting.size()));

  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<std::pair<size_t, std::string>> links{{0, terminal_name}};
  struct stat status;
  if (stat("/dev/tty", &status) == 0 && S_ISCHR(status.st_mode)) links.push_back({1, "/dev/tty"});
  for (const auto& [target, device] : links) {
    std::string source = folder / source_path(sample.targets[target], "");
    ASSERT_EQ(std::remove(source.c_str()), 0);
    ASSERT_EQ(symlink(device.c_str(), source.c_str()), 0);
  }
  std::string patched = expected_run_output("", "OK\n");
  for (const auto& link : links) {
    std::string start = "  " + sample.targets[link.first].target_name + " ... ";
    patched.replace(patched.find(start) + start.size(), 3, "read fail? 1\n");
  }
  RunOptions options;
  options.timeout_seconds = 60;  // ends a run that waits, should one
  // A patch run, then --check, then a patch run that is not locked out.
  for (const char* argument : {"", "--check", ""}) {
    SCOPED_TRACE(*argument ? argument : "patch run");
    std::vector<std::string> argv{BASE_PROGRAM};
    if (*argument) argv.push_back(argument);
    ProgramRun run = run_program(argv, folder.path, options);
    if (*argument) {
      EXPECT_EQ(run.exit_status, 1);  // a source that is there would not be written
      for (const auto& link : links)
        EXPECT_NE(run.out.find("  " + sample.targets[link.first].target_name +
                               " ... read fail? 1\n      it is a device, not a file: put the "
                               "PNG picture in its place\n      room for "),
                  std::string::npos)
            << run.out;
    } else {
      EXPECT_EQ(run.exit_status, 0);
      EXPECT_EQ(run.out, patched);
    }
    int unread = -1;
    ASSERT_EQ(ioctl(terminal.fd, FIONREAD, &unread), 0);
    EXPECT_EQ(unread, int(waiting.size())) << "the terminal was read";
  }
}
#endif

// Started without standard streams, the program must not let the archive take
// their descriptor numbers: its messages would be written into the archive.
TEST(PatchProgram, ClosedStandardStreamsNeverReachTheArchive) {
  auto run_with = [](unsigned closed, std::vector<uint8_t>* archive_after) {
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    // One damaged source, so that libpng writes its error line too.
    std::string damaged = folder / source_path(sample.targets[2], "");
    std::vector<uint8_t> png = read_file(damaged);
    break_chunk_crc(png, "IDAT");
    write_file(damaged, png);
    RunOptions options;
    options.closed_streams = closed;
    ProgramRun run = run_program({BASE_PROGRAM}, folder.path, options);
    *archive_after = read_file(folder / "rm384a.dat");
    return run;
  };
  std::vector<uint8_t> normal;
  ProgramRun reference = run_with(0, &normal);
  ASSERT_EQ(reference.err, "libpng error: IDAT: CRC error\n");
  const struct {
    const char* what;
    unsigned closed;
  } cases[] = {
      {"stdin", CLOSED_STDIN},
      {"stdout", CLOSED_STDOUT},
      {"stderr", CLOSED_STDERR},
      {"all three", CLOSED_STDIN | CLOSED_STDOUT | CLOSED_STDERR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> after;
    ProgramRun run = run_with(c.closed, &after);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(after.size(), normal.size());
    EXPECT_TRUE(after == normal) << "the archive differs from a normal run's";
    if (!(c.closed & CLOSED_STDOUT)) {
      EXPECT_EQ(run.out, reference.out);
    }
  }
}

// The address-space cap needs a plain build on a POSIX system.
#if !defined(PATCHER_SANITIZED) && !defined(_WIN32)
TEST(PatchProgram, NoStorageForThePixelsFailsOnlyThatTarget) {
  TempFolder folder;
  PngPicture largest = make_banded_picture(4096, 4096);
  largest.compression_level = 1;
  std::vector<uint8_t> archive =
      build_archive({{"data/infoeffect/weatherName000.cv2", cv2_entry_data(4096 * 4096 * 4, 1)}}).bytes;
  write_file(folder / "rm384a.dat", archive);
  write_file(folder / "weather/weatherName000.png", encode_png(largest));
  ProgramRun run = run_program({BASE_PROGRAM}, folder.path, RunOptions{48ull << 20, 0, 0});
  EXPECT_EQ(run.exit_status, 0);
  std::string expected = "Opening rm384a.dat ... OK\nInserting images:\n"
                         "  data/infoeffect/weatherName000.cv2 ... out of memory\n";
  EXPECT_EQ(run.out.substr(0, expected.size()), expected);
  EXPECT_NE(run.out.find("  data/infoeffect/weatherName001.cv2 ... not found in datfile\n"), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.size() - 5), "Done\n");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive);
}
#endif

}  // namespace

namespace {

// A program that asked for Enter would wait on this input forever.
TEST(ConsoleWindow, RunsFromScriptsAndRedirectionsNeverWait) {
  TempFolder folder;
  write_sample_folder(folder.path, "");
  RunOptions options;
  options.input_never_ends = true;
  options.timeout_seconds = 60;
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{BASE_PROGRAM}, {VARIANT_PROGRAM}, {BASE_PROGRAM, "--restore"}}) {
    ProgramRun run = run_program(argv, folder.path, options);
    EXPECT_EQ(run.exit_status, 0) << argv.back();
    EXPECT_EQ(run.out.find("Press Enter"), std::string::npos) << argv.back();
  }
  // This test program itself runs with its output captured, as CTest starts it.
  EXPECT_FALSE(console_window_is_ours_alone());
}

}  // namespace
