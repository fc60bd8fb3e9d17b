#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_checks.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"
#include "support/slot_file_writer.h"
#include "support/undo_writer.h"
#include "undo/run_lock.h"

namespace {


std::string restore_output(const std::vector<WeatherTarget>& targets, const std::string& outcome) {
  std::string out = "Opening rm384a.dat ... OK\nRestoring the saved originals:\n";
  for (const WeatherTarget& target : targets) out += "  " + target.target_name + " ... " + outcome;
  return out + "Done\n";
}

TEST(RestoreProgram, PatchTwiceThenRestoreGivesTheOriginalArchive) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  ProgramRun first = run_in(folder, BASE_PROGRAM);
  EXPECT_EQ(first.out, expected_run_output("", "OK\n"));
  EXPECT_TRUE(file_exists(folder / UNDO_FILE));
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  ASSERT_FALSE(patched == sample.archive.bytes);
  ProgramRun second = run_in(folder, BASE_PROGRAM);
  EXPECT_EQ(second.out, first.out);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);

  ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_EQ(restore.out, restore_output(weather_targets(), "restored\n"));
  EXPECT_EQ(restore.err, "");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE)) << "every entry is back: the undo file goes";

  ProgramRun again = run_in(folder, VARIANT_PROGRAM, {"--restore"});
  EXPECT_EQ(again.out, "Opening rm384a.dat ... OK\n"
                       "There are no saved originals to restore (no rm384a.dat.weather-undo here).\n");
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// An original kept for a picture that no run then wrote (its PNG is
// damaged) is called "never replaced" by the restore, not "already
// original"; once a run wrote it, it is restored like the others.
TEST(RestoreProgram, AnOriginalThatNoPictureReplacedIsToldApart) {
  const struct {
    const char* what;
    bool mended_before_a_second_run;
    const char* outcome;
  } cases[] = {
      {"never written", false, "never replaced\n"},
      {"written by a second run", true, "restored\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    const std::string damaged_source = folder / source_path(sample.targets[3], "");
    std::vector<uint8_t> damaged = read_file(damaged_source);
    damaged.resize(damaged.size() - 20);
    write_file(damaged_source, damaged);
    run_in(folder, BASE_PROGRAM);
    if (c.mended_before_a_second_run) {
      write_file(damaged_source, encode_png(sample.pictures[3]));
      run_in(folder, BASE_PROGRAM);
    }
    ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
    std::string expected = restore_output(weather_targets(), "restored\n");
    std::string restored_line = "  " + sample.targets[3].target_name + " ... restored\n";
    expected.replace(expected.find(restored_line), restored_line.size(),
                     "  " + sample.targets[3].target_name + " ... " + c.outcome);
    EXPECT_EQ(restore.out, expected);
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
    EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  }
}

TEST(RestoreProgram, OriginalsSurviveRunsWithOtherPicturesAndTheVariant) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  // Smaller pictures for some targets, one source gone.
  for (size_t t = 0; t < 6; ++t)
    write_file(folder / source_path(sample.targets[t], ""), encode_png(make_picture(4, 2, 6, 8, 40 + unsigned(t))));
  std::remove((folder / source_path(sample.targets[7], "")).c_str());
  ProgramRun second = run_in(folder, BASE_PROGRAM);
  EXPECT_NE(second.out.find("weatherName007.png' not found"), std::string::npos);
  // The variant with pictures of its own for a few targets.
  for (size_t t = 3; t < 12; ++t) {
    const PngPicture& shape = sample.pictures[t];
    write_file(folder / source_path(sample.targets[t], "en"),
               encode_png(make_picture(shape.width, shape.height, 6, 8, 90 + unsigned(t))));
  }
  run_in(folder, VARIANT_PROGRAM);
  ProgramRun restore = run_in(folder, VARIANT_PROGRAM, {"--restore"});
  EXPECT_EQ(restore.out, restore_output(weather_targets(), "restored\n"));
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

TEST(RestoreProgram, OtherArgumentsChangeNothingAndHelpPrintsUsage) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  ProgramRun help = run_in(folder, BASE_PROGRAM, {"--help"});
  EXPECT_EQ(help.out.rfind("Usage: weather-name-patcher [--check | --restore | --version | --help]\n", 0), 0u) << help.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  // A file dropped on the program's icon arrives as an argument.
  ProgramRun dropped = run_in(folder, BASE_PROGRAM, {folder / "weather/weatherName000.png"});
  EXPECT_EQ(dropped.out, expected_run_output("", "OK\n"));
}

// --restore decides nothing before it holds the lock: a first patch run may
// be making the undo file, or be about to. What a run stopped while making
// one left goes once the restore has the lock.
TEST(RestoreProgram, DecidesOnlyUnderTheLock) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  write_file(folder / "rm384a.dat.weather-undo.new", {'W', 'N', 'P'});
  {
    FILE* held = std::fopen((folder / "rm384a.dat").c_str(), "rb");
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(lock_archive(held, LockMode::Shared));
    ProgramRun turned_away = run_in(folder, BASE_PROGRAM, {"--restore"}, 1);
    EXPECT_EQ(turned_away.out, "Opening rm384a.dat ... " + turned_away_line());
    EXPECT_TRUE(file_exists(folder / "rm384a.dat.weather-undo.new"));
    std::fclose(held);
  }
  ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_EQ(restore.out, "Opening rm384a.dat ... OK\n"
                         "There are no saved originals to restore (no rm384a.dat.weather-undo "
                         "here).\n");
  EXPECT_FALSE(file_exists(folder / "rm384a.dat.weather-undo.new"));
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// The run lock held by the test itself, as another run would: a patch run
// and a restore are turned away and change nothing; --check works beside a
// shared hold, as beside another --check.
TEST(RestoreProgram, LockHeldElsewhere) {
  const struct {
    LockMode held;
    std::vector<std::string> arguments;
    int status;
    bool turned_away;
  } cases[] = {
      {LockMode::Exclusive, {}, 0, true},          {LockMode::Exclusive, {"--restore"}, 1, true},
      {LockMode::Exclusive, {"--check"}, 1, true}, {LockMode::Shared, {}, 0, true},
      {LockMode::Shared, {"--restore"}, 1, true},  {LockMode::Shared, {"--check"}, 0, false},
  };
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  write_other_pictures(folder.path, sample, "", 17);
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  for (const auto& c : cases) {
    SCOPED_TRACE((c.held == LockMode::Exclusive ? "exclusive, " : "shared, ") +
                 (c.arguments.empty() ? std::string("patch") : c.arguments[0]));
    FILE* held = std::fopen((folder / "rm384a.dat").c_str(), "rb");
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(lock_archive(held, c.held));
    ProgramRun run = run_in(folder, BASE_PROGRAM, c.arguments, c.status);
    std::fclose(held);
    bool check = !c.arguments.empty() && c.arguments[0] == "--check";
    if (c.turned_away) EXPECT_EQ(run.out, "Opening rm384a.dat ... " + turned_away_line(check));
    else EXPECT_NE(run.out.find("Checking images (nothing is written):\n"), std::string::npos) << run.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
    EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
  }
}

// --check as a user who may write nothing there: the archive and the folder
// read-only. It opens the archive for reading only and writes nothing.
// --check foretells the run: its count of pictures that would be written is
// what the run then writes, also where the archive, the folder or the undo
// file cannot be written, and it says why and what to do.
TEST(RestoreProgram, CheckInAReadOnlyFolder) {
#if defined(_WIN32)
  GTEST_SKIP() << ROOT_WRITES_UNDER_WINE;
#else
  enum class Before {
    Nothing,
    ARun,              // a first run patched, and other pictures wait
    AFirstReleaseFile  // which saved the originals: a run converts it in place
  };
  const struct {
    const char* what;
    Before before;
    mode_t archive_mode, undo_mode, folder_mode;
    int would_write;
    const char* why;     // the line that says so, when nothing would be written
    const char* target;  // then what each target's line says
  } cases[] = {
      // Run as another user than the files': writable is writable for all.
      {"a fresh folder", Before::Nothing, 0666, 0666, 0777, 32, nullptr, nullptr},
      {"a read-only archive", Before::ARun, 0444, 0666, 0777, 0,
       "rm384a.dat cannot be opened for writing", "not written: rm384a.dat cannot be written"},
      {"a read-only folder, no undo file yet", Before::Nothing, 0666, 0666, 0555, 0,
       "No file can be made in this folder", "not written: no file can be made in this folder"},
      {"a read-only folder with its undo file", Before::ARun, 0666, 0666, 0555, 32, nullptr,
       nullptr},
      {"a read-only folder with a first release's undo file", Before::AFirstReleaseFile, 0666,
       0666, 0555, 32, nullptr, nullptr},
      // The originals are kept; what cannot be made is the record of the writes.
      {"a read-only undo file", Before::ARun, 0666, 0444, 0777, 0,
       "rm384a.dat.weather-undo, which keeps the originals, cannot be written",
       "not written: rm384a.dat.weather-undo cannot be written"},
      {"a read-only first release's undo file", Before::AFirstReleaseFile, 0666, 0444, 0777, 0,
       "rm384a.dat.weather-undo, which keeps the originals, cannot be written",
       "not written: rm384a.dat.weather-undo cannot be written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    if (c.before == Before::ARun) {
      run_in(folder, BASE_PROGRAM);
      write_other_pictures(folder.path, sample, "", 23);
    }
    if (c.before == Before::AFirstReleaseFile) write_file(folder / UNDO_FILE, first_release_undo_file(sample));
    if (c.before != Before::Nothing) chmod((folder / UNDO_FILE).c_str(), c.undo_mode);
    chmod((folder / "rm384a.dat").c_str(), c.archive_mode);
    chmod(folder.path.c_str(), c.folder_mode);
    const std::vector<uint8_t> before = read_file(folder / "rm384a.dat");
    std::string not_run;
    ProgramRun check = run_without_root(BASE_PROGRAM, folder.path, &not_run, {"--check"});
    ProgramRun run = run_without_root(BASE_PROGRAM, folder.path, &not_run);
    chmod(folder.path.c_str(), 0755);
    if (!not_run.empty()) GTEST_SKIP() << not_run;
    EXPECT_NE(check.out.find("\n" + std::to_string(c.would_write) + " would be written, "),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.exit_status, c.would_write == 32 ? 0 : 1) << check.out;
    if (c.why != nullptr) {
      EXPECT_NE(check.out.find(c.why), std::string::npos) << check.out;
    }
    if (c.target != nullptr) {
      EXPECT_EQ(count_of(check.out, std::string(".cv2 ... ") + c.target + "\n"),
                size_t(c.would_write == 0 ? 32 : 0))
          << check.out;
    }
    const std::vector<uint8_t> after = read_file(folder / "rm384a.dat");
    int written = 0;
    for (const ListRecord& record : sample.records)
      written += !std::equal(after.begin() + record.offset, after.begin() + record.offset + record.size,
                             before.begin() + record.offset);
    EXPECT_EQ(written, c.would_write) << run.out;
  }
#endif
}

// Damage that no stopped run makes. A patch run writes nothing when the
// records that count cannot be read; a saved copy is only read back, and
// checked, by --restore, which restores what it can check and keeps the file.
TEST(RestoreProgram, DamagedUndoFile) {
  enum class Where {
    ThirdBlobsBytes,
    ThirdBlobsDataCrc,
    BlobsEndPastTheEnd,
    Magic,
    NewerVersion,
    FirstBlobsLength,
    FirstBlobsTarget,
    NewestSlot,
    BothSlots,
    VersionOneFirstRecordPixel,
  };
  const int NOTHING_RESTORED = -2, ALL_RESTORED = -1;
  const std::string damaged_refusal = DAMAGED_UNDO_REFUSAL;
  // After "in rm384a.dat.weather-undo".
  const char* const DAMAGED = damaged_refusal.c_str() + damaged_refusal.find(':');
  const struct {
    const char* what;
    Where where;
    const char* patch_refusal;  // none: the patch run goes on
    int kept;                   // the one target not restored, or one of the above
    const char* kept_line;      // its line's outcome
    bool file_kept;             // by the restore, which then ends with status 1
  } cases[] = {
      {"bad checksum in the third blob's bytes", Where::ThirdBlobsBytes, nullptr, 2,
       "not restored: its saved copy in rm384a.dat.weather-undo is damaged", true},
      {"the third blob's stored CRC-32 of its bytes", Where::ThirdBlobsDataCrc, DAMAGED, 2,
       "not restored: its saved copy in rm384a.dat.weather-undo is damaged", true},
      {"the state's blobs_end a byte past the file's end", Where::BlobsEndPastTheEnd, DAMAGED,
       ALL_RESTORED, "", true},
      {"bad magic", Where::Magic, ": it is not an undo file of this program.\n", NOTHING_RESTORED,
       "", true},
      {"a newer release's file", Where::NewerVersion,
       ": it was written by a newer release of this program; keep it, and use that release.\n",
       NOTHING_RESTORED, "", true},
      {"a flipped byte in the first blob's length", Where::FirstBlobsLength, DAMAGED, 0,
       "not restored: no saved copy of it in rm384a.dat.weather-undo could be read", true},
      {"a flipped byte in the first blob's target", Where::FirstBlobsTarget, DAMAGED, 0,
       "not restored: no saved copy of it in rm384a.dat.weather-undo could be read", true},
      // Torn by a power cut as it was written: the state before it stands.
      {"a flipped byte in the newest slot", Where::NewestSlot, nullptr, ALL_RESTORED, "", false},
      {"a flipped byte in both slots", Where::BothSlots, DAMAGED, ALL_RESTORED, "", true},
      {"a first release's file, a flipped byte in its first record's pixels",
       Where::VersionOneFirstRecordPixel, DAMAGED, 0,
       "not restored: its saved copy in rm384a.dat.weather-undo is damaged", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    run_in(folder, BASE_PROGRAM);
    std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
    std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
    std::vector<CheckedBlob> blobs = checked_blobs_anywhere(undo);
    ASSERT_EQ(blobs.size(), 32u);
    ASSERT_EQ(blobs[2].target, 2u);
    // The first run's state is its second commit, in slot B.
    const size_t slot_a = SLOT_FILE_SLOTS_AT, slot_b = SLOT_FILE_SLOTS_AT + 4096;
    std::vector<size_t> bytes;
    switch (c.where) {
      case Where::ThirdBlobsBytes: bytes = {size_t(blobs[2].position) + 24 + 5}; break;
      case Where::ThirdBlobsDataCrc:
        bytes = {size_t(blobs[2].position) + 24 + blobs[2].bytes.size()};
        break;
      case Where::BlobsEndPastTheEnd: {
        uint64_t blobs_end = undo.size() + 1;
        for (int i = 0; i < 8; ++i) undo[slot_b + 16 + i] = uint8_t(blobs_end >> (8 * i));
        uint32_t crc = undo_crc(std::vector<uint8_t>(undo.begin() + slot_b, undo.begin() + slot_b + 4092));
        for (int i = 0; i < 4; ++i) undo[slot_b + 4092 + i] = uint8_t(crc >> (8 * i));
        break;
      }
      case Where::Magic: bytes = {1}; break;
      case Where::NewerVersion: undo[8] = 4; break;
      case Where::FirstBlobsLength: bytes = {size_t(blobs[0].position) + 16}; break;
      case Where::FirstBlobsTarget: bytes = {size_t(blobs[0].position) + 4}; break;
      case Where::NewestSlot: bytes = {slot_b + 30}; break;
      case Where::BothSlots: bytes = {slot_a + 30, slot_b + 30}; break;
      case Where::VersionOneFirstRecordPixel: {
        undo = first_release_undo_file(sample);
        std::vector<UndoRecordSpan> spans = undo_record_spans(undo);
        ASSERT_GE(spans.size(), 32u);
        bytes = {spans[0].data_position + 20};
        break;
      }
    }
    for (size_t byte : bytes) undo[byte] ^= 0x40;
    write_file(folder / UNDO_FILE, undo);

    ProgramRun patch = run_in(folder, BASE_PROGRAM);
    if (c.patch_refusal != nullptr)
      EXPECT_EQ(patch.out, "Opening rm384a.dat ... OK\n"
                           "Could not read the saved originals in rm384a.dat.weather-undo" +
                               std::string(c.patch_refusal));
    else
      EXPECT_EQ(patch.out, expected_run_output("", "OK\n"));
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);

    // --check says the same as the patch run: nothing would be written.
    ProgramRun check = run_in(folder, BASE_PROGRAM, {"--check"}, c.patch_refusal != nullptr ? 1 : 0);
    if (c.patch_refusal != nullptr) {
      EXPECT_NE(check.out.find(" could be written, "), std::string::npos) << check.out;
      EXPECT_EQ(check.out.find(" would be written"), std::string::npos) << check.out;
      EXPECT_NE(check.out.find("A run would write nothing.\n"), std::string::npos) << check.out;
    }
    ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"}, c.file_kept ? 1 : 0);
    EXPECT_EQ(file_exists(folder / UNDO_FILE), c.file_kept) << restore.out;
    std::vector<uint8_t> after = read_file(folder / "rm384a.dat");
    // What a damaged file lost stays for a person to see: no run writes it.
    if (c.patch_refusal == DAMAGED) {
      EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo) << "a restore wrote into a damaged file";
    }
    if (c.kept == NOTHING_RESTORED) {
      EXPECT_TRUE(after == patched) << "a damaged undo file wrote into the archive";
      EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo) << "a file that could not be read changed";
      continue;
    }
    std::vector<uint8_t> expected = sample.archive.bytes;
    if (c.kept >= 0) {
      const ListRecord& kept = sample.records[size_t(c.kept)];
      std::copy(patched.begin() + kept.offset, patched.begin() + kept.offset + kept.size,
                expected.begin() + kept.offset);
      EXPECT_NE(restore.out.find(sample.targets[size_t(c.kept)].target_name + " ... " +
                                 c.kept_line + "\n"),
                std::string::npos)
          << restore.out;
      EXPECT_EQ(count_of(restore.out, " ... restored\n"), 31u) << restore.out;
    }
    EXPECT_TRUE(after == expected) << restore.out;
  }
}

// Both slots lost: the restore takes each target's newest blob whose
// checksums hold, which for an entry the application changed between two
// runs is that change, not the original before it.
TEST(RestoreProgram, ASalvageTakesEachTargetsNewestOriginal) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  std::vector<uint8_t> changed = read_file(folder / "rm384a.dat");
  const size_t t = 8;
  const ListRecord& record = sample.records[t];
  store_in_entry(changed, record, 17, std::vector<uint8_t>(36, 0x8E));
  write_file(folder / "rm384a.dat", changed);
  write_other_pictures(folder.path, sample, "", 24);
  run_in(folder, BASE_PROGRAM);
  std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  ASSERT_EQ(checked_blobs_anywhere(undo).size(), 33u);
  for (size_t slot : {SLOT_FILE_SLOTS_AT, SLOT_FILE_SLOTS_AT + 4096}) undo[slot + 30] ^= 0x40;
  write_file(folder / UNDO_FILE, undo);
  ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
  std::vector<uint8_t> expected = sample.archive.bytes;
  std::copy(changed.begin() + record.offset, changed.begin() + record.offset + record.size,
            expected.begin() + record.offset);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected) << restore.out;
}

// The application made an entry shorter than its kept original: it cannot
// take it back, so the restore says so, ends with status 1 and keeps the
// undo file; every other original goes back.
TEST(RestoreProgram, AnEntryMadeShorterThanItsOriginalIsSaidAndKept) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  const size_t shrunk = 6;
  const std::string& shrunk_name = sample.targets[shrunk].target_name;
  auto shortened = [&](const std::vector<uint8_t>& archive) {
    std::vector<StoredEntry> entries;
    for (const ListRecord& record : sample.archive.records) {
      entries.push_back(StoredEntry{record.name, entry_data(archive, record)});
      if (record.name == shrunk_name) entries.back().data.resize(17 + 4);
    }
    return build_archive(entries).bytes;
  };
  write_file(folder / "rm384a.dat", shortened(read_file(folder / "rm384a.dat")));
  const std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_NE(restore.out.find(shrunk_name + " ... not restored: the archive no longer has this "
                                           "entry at the same place\n"),
            std::string::npos)
      << restore.out;
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), 31u) << restore.out;
  EXPECT_NE(restore.out.find("Kept rm384a.dat.weather-undo because 1 picture was not restored.\n"),
            std::string::npos)
      << restore.out;
  EXPECT_TRUE(file_exists(folder / UNDO_FILE));
  std::vector<uint8_t> expected = shortened(sample.archive.bytes);
  std::vector<uint8_t> after = read_file(folder / "rm384a.dat");
  // All but the shortened entry's few bytes are the application's.
  ASSERT_EQ(after.size(), expected.size());
  size_t differing = 0;
  for (size_t i = 0; i < after.size(); ++i) differing += after[i] != expected[i];
  EXPECT_LE(differing, 4u);
}

// Whatever moment the program is stopped at, finishing the patch and then
// restoring gives back the original archive.
TEST(RestoreProgram, InterruptedRunsStillRestoreTheOriginal) {
  TempFolder complete;
  SampleFolder sample = write_sample_folder(complete.path, "");
  run_in(complete, BASE_PROGRAM);
  std::vector<uint8_t> undo = read_file(complete / UNDO_FILE);
  // A new file appears only once it is whole and on the disk, and later
  // commits write inside it: a file cut short anywhere was cut by something
  // else. It is refused, nothing is written, and it is kept as it is; a
  // restore puts back what it can check.
  std::vector<CheckedBlob> blobs = checked_blobs_anywhere(undo);
  ASSERT_EQ(blobs.size(), 32u);
  const size_t slot_b = SLOT_FILE_SLOTS_AT + 4096;
  std::vector<size_t> cuts{0,  5,  12, 13, 20, 24, 60, 200, slot_b + 10, size_t(blobs[0].position),
                           size_t(blobs[0].position) + 30, undo.size() - 3, undo.size() - 1};
  for (size_t cut : cuts) {
    SCOPED_TRACE("undo file cut at " + std::to_string(cut));
    TempFolder folder;
    SampleFolder again = write_sample_folder(folder.path, "");
    std::vector<uint8_t> kept(undo.begin(), undo.begin() + cut);
    write_file(folder / UNDO_FILE, kept);
    ProgramRun run = run_in(folder, BASE_PROGRAM);
    EXPECT_NE(run.out.find("Could not read the saved originals in rm384a.dat.weather-undo: "),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == again.archive.bytes);
    EXPECT_TRUE(read_file(folder / UNDO_FILE) == kept);
  }
  // Stopped while writing: the first targets written, the next one half
  // written, the originals all saved and the writes announced in slot A,
  // and nothing yet recorded of what was written.
  std::vector<uint8_t> patched = read_file(complete / "rm384a.dat");
  std::vector<uint8_t> announced = undo;
  std::fill(announced.begin() + slot_b, announced.begin() + slot_b + 4096, uint8_t{0});
  for (size_t written : {size_t{0}, size_t{1}, size_t{7}, size_t{20}, size_t{31}}) {
    SCOPED_TRACE(std::to_string(written) + " targets written");
    TempFolder folder;
    SampleFolder again = write_sample_folder(folder.path, "");
    std::vector<uint8_t> archive = again.archive.bytes;
    for (size_t t = 0; t <= written && t < again.records.size(); ++t) {
      const ListRecord& record = again.records[t];
      size_t length = t < written ? record.size : record.size / 2;
      std::copy(patched.begin() + record.offset, patched.begin() + record.offset + length,
                archive.begin() + record.offset);
    }
    write_file(folder / "rm384a.dat", archive);
    write_file(folder / UNDO_FILE, announced);
    EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
    run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == again.archive.bytes);
  }
#if !defined(_WIN32)
  // Real kills, from the start of the run to past its end: at the Nth write,
  // cut, force or rename (strace delivers the kill there), never after a
  // time that a busy machine would stretch.
  if (!file_exists("/usr/bin/strace")) GTEST_SKIP() << "needs strace";
  bool finished = false;
  for (unsigned call = 1, step = 1; !finished && call < 5000; call += step, ++step) {
    SCOPED_TRACE("killed at call " + std::to_string(call));
    TempFolder folder;
    SampleFolder again = write_sample_folder(folder.path, "");
    const char* calls = "write,pwrite64,pwritev,fsync,ftruncate,rename";
    ProgramRun killed = run_program(
        {"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E", "ASAN_OPTIONS=detect_leaks=0",
         "-e", std::string("trace=") + calls, "-e",
         std::string("inject=") + calls + ":signal=KILL:when=" + std::to_string(call), BASE_PROGRAM},
        folder.path);
    finished = killed.exit_status == 0;
    run_in(folder, BASE_PROGRAM);
    run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == again.archive.bytes);
  }
  EXPECT_TRUE(finished) << "no run got past its last write";
#endif
}

// The archive and the undo file may be written, the folder may not: a run
// appends as ever, also after many runs, and converts an earlier release's
// file where it stands. Nothing needs a new file there.
TEST(RestoreProgram, RunsInAFolderThatCannotBeWritten) {
#if defined(_WIN32)
  GTEST_SKIP() << ROOT_WRITES_UNDER_WINE;
#else
  enum class Before { ManyRuns, FirstRelease, Release11 };
  const struct {
    const char* what;
    Before before;
  } cases[] = {
      {"after 40 runs", Before::ManyRuns},
      {"a first release's undo file", Before::FirstRelease},
      {"release 1.1's undo file", Before::Release11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    if (c.before == Before::ManyRuns) {
      for (unsigned run = 0; run < 40; ++run) {
        write_other_pictures(folder.path, sample, "", 200 + run);
        run_in(folder, BASE_PROGRAM);
      }
    } else {
      std::vector<uint8_t> patched = sample.archive.bytes;
      for (size_t t = 0; t < sample.targets.size(); ++t)
        if (sample.targets[t].target_name != SKIPPED_TARGET)
          store_in_entry(patched, sample.records[t], 17, std::vector<uint8_t>(20, uint8_t(t)));
      write_file(folder / "rm384a.dat", patched);
      write_file(folder / UNDO_FILE, c.before == Before::FirstRelease
                                         ? first_release_undo_file(sample)
                                         : release_1_1_undo_file(sample, patched, true));
    }
    write_other_pictures(folder.path, sample, "", 300);
    chmod((folder / "rm384a.dat").c_str(), 0666);
    chmod((folder / UNDO_FILE).c_str(), 0666);
    chmod(folder.path.c_str(), 0555);
    std::string not_run;
    ProgramRun run = run_without_root(BASE_PROGRAM, folder.path, &not_run);
    ProgramRun again = run_without_root(BASE_PROGRAM, folder.path, &not_run);
    chmod(folder.path.c_str(), 0755);
    if (!not_run.empty()) GTEST_SKIP() << not_run;
    EXPECT_EQ(run.out, expected_run_output("", "OK\n"));
    EXPECT_EQ(again.out, expected_run_output("", "OK\n")) << "nothing to write, nothing refused";
    EXPECT_EQ(read_file(folder / UNDO_FILE)[8], 3u) << "converted in place";
    run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  }
#endif
}

TEST(RestoreProgram, NoPictureIsWrittenWhenTheOriginalsCannotBeSaved) {
#if defined(_WIN32)
  GTEST_SKIP() << ROOT_WRITES_UNDER_WINE;
#else
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  // The archive may be written, the folder beside it may not.
  chmod((folder / "rm384a.dat").c_str(), 0666);
  chmod(folder.path.c_str(), 0555);
  std::string not_run;
  ProgramRun run = run_without_root(BASE_PROGRAM, folder.path, &not_run);
  chmod(folder.path.c_str(), 0755);
  if (!not_run.empty()) GTEST_SKIP() << not_run;
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.out, expected_run_output("", "could not save the original\n"));
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
#endif
}

#if defined(_WIN32)
// restore.bat, double-clicked: it runs whichever program is beside it and
// says so when that is none, or when not everything came back.
TEST(RestoreProgram, RestoreBatchFile) {
  char system_folder[MAX_PATH] = "C:\\windows\\system32";
  GetSystemDirectoryA(system_folder, sizeof system_folder);
  std::string cmd = std::string(system_folder) + "\\cmd.exe";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  write_file(folder / "restore.bat", read_file(PATCHER_RESTORE_BAT));

  ProgramRun no_program = run_program({cmd, "/c", "restore.bat"}, folder.path);
  EXPECT_EQ(no_program.exit_status, 1);
  EXPECT_NE(no_program.out.find("Nothing was restored: neither weather-name-patcher.exe nor"),
            std::string::npos)
      << no_program.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);

  // Only the -en program kept: it restores what the base one patched.
  write_file(folder / "weather-name-patcher-en.exe", read_file(VARIANT_PROGRAM));
  std::vector<CheckedBlob> blobs = checked_blobs_anywhere(undo);
  ASSERT_EQ(blobs.size(), 32u);
  std::vector<uint8_t> damaged = undo;
  damaged[blobs[2].position + 24] ^= 0x40;  // a byte of the third original
  write_file(folder / UNDO_FILE, damaged);
  ProgramRun partly = run_program({cmd, "/c", "restore.bat"}, folder.path);
  EXPECT_EQ(partly.exit_status, 1);
  EXPECT_NE(partly.out.find("Not everything was restored (weather-name-patcher-en.exe ended with "
                            "status 1):"),
            std::string::npos)
      << partly.out;

  // Unpacked into a folder of its own: nothing to restore there, and where
  // the archive is; without one above, where to put the file.
  std::string unpacked = folder / "weather-name-patcher-1.1.0-win64";
  std::filesystem::create_directory(unpacked);
  write_file(unpacked + "/restore.bat", read_file(PATCHER_RESTORE_BAT));
  write_file(unpacked + "/weather-name-patcher.exe", read_file(BASE_PROGRAM));
  std::vector<uint8_t> archive_above = read_file(folder / "rm384a.dat");
  for (bool above : {true, false}) {
    if (!above) std::rename((folder / "rm384a.dat").c_str(), (folder / "elsewhere.dat").c_str());
    ProgramRun nothing_here = run_program({cmd, "/c", "restore.bat"}, unpacked);
    EXPECT_EQ(nothing_here.exit_status, 1);
    EXPECT_NE(nothing_here.out.find("There is nothing to restore here: this folder has no "
                                    "rm384a.dat.\n"),
              std::string::npos)
        << nothing_here.out;
    EXPECT_EQ(nothing_here.out.find("The folder above holds it: move the files from this folder") !=
                  std::string::npos,
              above)
        << nothing_here.out;
    EXPECT_EQ(nothing_here.out.find("Not everything"), std::string::npos) << nothing_here.out;
    EXPECT_EQ(nothing_here.out.find("Could not load"), std::string::npos) << nothing_here.out;
  }
  std::rename((folder / "elsewhere.dat").c_str(), (folder / "rm384a.dat").c_str());
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == archive_above);

  write_file(folder / "rm384a.dat", patched);
  write_file(folder / UNDO_FILE, undo);
  ProgramRun whole = run_program({cmd, "/c", "restore.bat"}, folder.path);
  EXPECT_EQ(whole.exit_status, 0) << whole.out;
  EXPECT_NE(whole.out.find("Restoring the saved originals:\n"), std::string::npos) << whole.out;
  EXPECT_EQ(whole.out.find("Not everything"), std::string::npos) << whole.out;
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
}

// The application holding a lock on the archive is not another run. Its
// shared lock turns away the runs that write; an exclusive one --check too,
// whose line breaks where it would pass 100 columns.
TEST(RestoreProgram, ArchiveLockedByAnotherProgram) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  const struct {
    DWORD lock_flags;
    std::vector<std::string> arguments;
    int status;
    const char* between;
  } cases[] = {
      {0, {}, 0, " "},
      {0, {"--restore"}, 1, " "},
      {LOCKFILE_EXCLUSIVE_LOCK, {"--check"}, 1, "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "a run" : c.arguments[0]);
    HANDLE held = CreateFileA((folder / "rm384a.dat").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    OVERLAPPED whole{};
    ASSERT_TRUE(LockFileEx(held, LOCKFILE_FAIL_IMMEDIATELY | c.lock_flags, 0, MAXDWORD, MAXDWORD,
                           &whole));
    ProgramRun run = run_in(folder, BASE_PROGRAM, c.arguments, c.status);
    EXPECT_EQ(run.out, "Opening rm384a.dat ... rm384a.dat is locked by another program (is the "
                       "application running?);" + std::string(c.between) +
                           "close it and run again.\n");
    UnlockFileEx(held, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(held);
  }
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// A backup or sync tool holding the undo file for itself alone: every run
// says it is held, none calls it damaged or writes anything, and once the
// tool lets go everything comes back. (A lock of its bytes would be named
// the same way, from the read it refuses; Wine refuses no read of a locked
// range, so that is not checked here.)
TEST(RestoreProgram, UndoFileHeldByAnotherProgram) {
  const std::string held_line =
      "Could not read the saved originals in rm384a.dat.weather-undo: the system does not let it "
      "be opened (no permission, or another program holds it); try again once it can be read.\n";
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  const std::vector<uint8_t> patched = read_file(folder / "rm384a.dat");
  const std::vector<uint8_t> undo = read_file(folder / UNDO_FILE);
  write_other_pictures(folder.path, sample, "", 5);
  HANDLE held = CreateFileA((folder / UNDO_FILE).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, "Opening rm384a.dat ... OK\n" + held_line);
  // --check breaks the line to 100 columns.
  const std::string broken_at_100 = std::string(held_line).replace(held_line.find(" (no"), 1, "\n");
  for (const char* command : {"--check", "--restore"}) {
    ProgramRun refused = run_in(folder, BASE_PROGRAM, {command}, 1);
    const std::string& line = std::string(command) == "--check" ? broken_at_100 : held_line;
    EXPECT_NE(refused.out.find(line), std::string::npos) << command << "\n" << refused.out;
    EXPECT_EQ(refused.out.find("damaged"), std::string::npos) << command << "\n" << refused.out;
  }
  CloseHandle(held);
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
  EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
  run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// Another program holding a file the run must write: the run cannot keep the
// originals, writes nothing, and its summary gives the cause rather than
// blame the folder or the disk. The undo file shared for reading only (a
// backup reading it); a stopped run's new file held (a virus scanner on it).
TEST(RestoreProgram, AHeldFileIsNamedAsTheCause) {
  const struct {
    const char* held;
    bool patched_first;
    DWORD sharing;
    SaveFailure cause;
  } cases[] = {
      {UNDO_FILE, true, FILE_SHARE_READ, SaveFailure::FileNotWritable},
      {"rm384a.dat.weather-undo.new", false, 0, SaveFailure::LeftoverHeld},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    if (c.patched_first) run_in(folder, BASE_PROGRAM);
    else write_file(folder / c.held, {'s', 't', 'a', 'l', 'e'});
    const std::vector<uint8_t> before = read_file(folder / "rm384a.dat");
    write_other_pictures(folder.path, sample, "", 6);
    HANDLE held = CreateFileA((folder / c.held).c_str(), GENERIC_READ, c.sharing, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    std::string out;
    RunReport report = patch_report_in(folder.path, &out);
    CloseHandle(held);
    EXPECT_EQ(out, expected_run_output("", "could not save the original\n"));
    EXPECT_EQ(report.save_failure, c.cause);
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == before);
  }
}

// A program that holds the undo file open and lets others delete it (an
// indexer, a virus scanner) keeps the file while it holds it. Its name must
// still be free at once: a later run must not append its originals to a
// file that goes when that program closes it.
TEST(RestoreProgram, UndoFileRemovedWhileAnotherProgramHoldsIt) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  run_in(folder, BASE_PROGRAM);
  HANDLE held = CreateFileA((folder / UNDO_FILE).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  run_in(folder, BASE_PROGRAM);  // a first run again, with a file of its own
  CloseHandle(held);
  run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder / "rm384a.dat.weather-undo*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "left behind: " << found.cFileName;
    FindClose(search);
  }
}
#endif

}  // namespace
