// Undo files of the earlier releases, made by the tests' own writers as
// those releases wrote them, beside an archive they patched: the programs
// read them, convert them once at the first write, and restore from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_checks.h"
#include "support/file_trace.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"
#include "support/undo_writer.h"
#include "undo/legacy_record.h"

namespace {

uint64_t le64_at(const std::vector<uint8_t>& bytes, size_t at) {
  uint64_t value = 0;
  for (size_t i = 0; i < 8; ++i) value |= uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

// The sample's archive as a run with the pictures of `seed` leaves it.
std::vector<uint8_t> patched_with(unsigned seed) {
  TempFolder scratch;
  SampleFolder sample = write_sample_folder(scratch.path, "");
  write_other_pictures(scratch.path, sample, "", seed);
  run_in(scratch, BASE_PROGRAM);
  return read_file(scratch / "rm384a.dat");
}

enum class Release { First, BeforeOneOne, OneOne };

struct EarlierFile {
  const char* what;
  Release release;
};

const EarlierFile EARLIER_FILES[] = {
    {"version 1, the first release's", Release::First},
    {"version 2 without a floor, the release before 1.1's", Release::BeforeOneOne},
    {"version 2 with a floor, release 1.1's", Release::OneOne},
};

std::vector<uint8_t> earlier_file(Release release, const SampleFolder& sample,
                                  const std::vector<uint8_t>& patched) {
  switch (release) {
    case Release::First: return first_release_undo_file(sample);
    case Release::BeforeOneOne: return release_1_1_undo_file(sample, patched, false);
    case Release::OneOne: break;
  }
  return release_1_1_undo_file(sample, patched, true);
}

// The sample folder as an earlier release left it: its pictures (of `seed`)
// written into the archive, its undo file beside it, its sources in weather/.
void write_earlier_folder(const TempFolder& folder, const SampleFolder& sample,
                          const std::vector<uint8_t>& patched, const std::vector<uint8_t>& undo,
                          unsigned seed) {
  write_other_pictures(folder.path, sample, "", seed);
  write_file(folder / "rm384a.dat", patched);
  write_file(folder / UNDO_FILE, undo);
}

// Restored straight away; or checked, then patched with other pictures
// (converting the file), patched again with nothing new, then restored.
TEST(EarlierUndoFiles, AreCheckedConvertedOnceAndRestored) {
  const std::vector<uint8_t> patched = patched_with(41);
  for (const EarlierFile& c : EARLIER_FILES) {
    for (bool straight_away : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (straight_away ? ", restored straight away" : ""));
      TempFolder folder;
      SampleFolder sample = write_sample_folder(folder.path, "");
      const std::vector<uint8_t> undo = earlier_file(c.release, sample, patched);
      write_earlier_folder(folder, sample, patched, undo, 41);
      if (straight_away) {
        ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
        EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
        EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
        EXPECT_FALSE(file_exists(folder / UNDO_FILE));
        continue;
      }

      ProgramRun check = run_in(folder, BASE_PROGRAM, {"--check"});
      EXPECT_EQ(count_of(check.out, " ... already holds this picture: a run writes nothing\n"), 32u)
          << check.out;
      EXPECT_EQ(count_of(check.out, "\n      holds a picture this program wrote\n"), 32u) << check.out;
      EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo) << "--check changed the undo file";
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);

      write_other_pictures(folder.path, sample, "", 42);
      EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
      std::vector<uint8_t> converted = read_file(folder / UNDO_FILE);
      std::vector<uint8_t> written = read_file(folder / "rm384a.dat");
      EXPECT_FALSE(written == patched) << "the run wrote nothing";
      ASSERT_GT(converted.size(), undo.size());
      EXPECT_EQ(converted[8], 3u) << "the header says version 3";
      // The slots follow the old records, which keep their bytes after the
      // new header.
      EXPECT_EQ(le64_at(converted, 12), undo.size());
      EXPECT_TRUE(std::equal(undo.begin() + 24, undo.end(), converted.begin() + 24))
          << "the old records changed";

      EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
      EXPECT_TRUE(read_file(folder / UNDO_FILE) == converted) << "a run with nothing new wrote";
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == written);

      ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
      EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
      EXPECT_FALSE(file_exists(folder / UNDO_FILE));
    }
  }
}

// The tests' own floor is the one the old reader decodes, and it is written
// over at every commit with where the committing group starts.
TEST(EarlierUndoFiles, TheBuildersFloorIsTheOldReaders) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<uint8_t> patched = patched_with(41);
  std::vector<uint8_t> undo = release_1_1_undo_file(sample, patched, true);
  uint64_t floor = 0;
  ASSERT_EQ(decode_floor_record(undo.data() + LEGACY_HEADER_SIZE, FLOOR_RECORD_SIZE, &floor),
            FloorDecode::Whole);
  std::vector<UndoRecordSpan> spans = undo_record_spans(undo);
  ASSERT_EQ(spans.size(), 32u + 4u);
  ASSERT_EQ(spans[spans.size() - 2].kind, "HELD");
  EXPECT_EQ(floor, spans[spans.size() - 2].position) << "the HELD group's start";
  uint8_t expected[FLOOR_RECORD_SIZE];
  encode_floor_record(floor, expected);
  EXPECT_TRUE(std::equal(expected, expected + FLOOR_RECORD_SIZE, undo.begin() + 12));
  EXPECT_TRUE(without_floor(undo) == release_1_1_undo_file(sample, patched, false));
}

// After runs with two sets of pictures, the file cut inside the last run's
// marks. Inside its HELD group, the PLAN before it still says the entries
// are ours. Inside its PLAN group (or just before it), the entries hold what
// nothing in the file explains: the next run refuses the file rather than
// save the last pictures as originals. A file of 1.1 knows from its floor
// that it lost a commit: it is damaged, and --restore puts every checked
// original back. One of the release before cannot know that: its entries
// are named as unexplained, and --restore keeps them.
TEST(EarlierUndoFiles, FileCutInsideTheLastRunsMarks) {
  const std::vector<uint8_t> first = patched_with(90), second = patched_with(91);
  for (bool floored : {true, false})
    for (size_t cut : {size_t{100}, size_t{164}, size_t{165}, size_t{180}, size_t{199}, size_t{200}}) {
      if (!floored && cut == 200) continue;  // a cut at a commit leaves nothing to tell
      SCOPED_TRACE(std::string(floored ? "" : "without a floor, ") + "cut " +
                   std::to_string(cut) + " bytes off the end");
      TempFolder folder;
      SampleFolder sample = write_sample_folder(folder.path, "");
      UndoJournalBuilder journal = release_1_1_journal(sample, first, floored);
      add_release_1_1_run(journal, sample, second);
      std::vector<uint8_t> undo = journal.bytes;
      std::vector<UndoRecordSpan> spans = undo_record_spans(undo);
      ASSERT_EQ(spans.back().kind, "COMT");
      ASSERT_EQ(spans[spans.size() - 2].kind, "HELD");
      ASSERT_EQ(spans[spans.size() - 4].kind, "PLAN");
      ASSERT_EQ(undo.size() - spans[spans.size() - 4].position, 200u) << "the last run's marks";
      undo.resize(undo.size() - cut);
      write_file(folder / "rm384a.dat", second);
      write_file(folder / UNDO_FILE, undo);
      write_other_pictures(folder.path, sample, "", 92);
      ProgramRun run = run_in(folder.path, BASE_PROGRAM);
      if (cut <= 164) {
        EXPECT_EQ(run.out, expected_run_output("", "OK\n"));
        run_in(folder.path, BASE_PROGRAM, {"--restore"});
        EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
        continue;
      }
      if (floored)
        EXPECT_EQ(run.out, "Opening rm384a.dat ... OK\n" + std::string(DAMAGED_UNDO_REFUSAL));
      else
        EXPECT_NE(run.out.find("Could not read the saved originals in rm384a.dat.weather-undo: "
                               "it is cut short after its last complete record, and 32 pictures "
                               "hold bytes it cannot tell from this program's.\n"),
                  std::string::npos)
            << run.out;
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == second);
      EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo);
      ProgramRun check = run_in(folder.path, BASE_PROGRAM, {"--check"}, 1);
      EXPECT_NE(check.out.find("A run would write nothing.\n"), std::string::npos) << check.out;
      ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"}, 1);
      EXPECT_TRUE(file_exists(folder / UNDO_FILE));
      if (floored) {
        EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
        EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
      } else {
        EXPECT_EQ(count_of(restore.out, "not restored: it holds bytes that "
                                        "rm384a.dat.weather-undo, cut short, cannot explain"),
                  32u)
            << restore.out;
        EXPECT_TRUE(read_file(folder / "rm384a.dat") == second);
      }
    }
}

// A copy cut short (a full stick, a sync tool) is not an interrupted save:
// the archive was written after those records, so they counted.
TEST(EarlierUndoFiles, CutFileIsDamageNotAnInterruptedSave) {
  const std::vector<uint8_t> patched = patched_with(41);
  for (bool floored : {true, false}) {
    TempFolder complete;
    SampleFolder sample = write_sample_folder(complete.path, "");
    std::vector<uint8_t> undo = release_1_1_undo_file(sample, patched, floored);
    std::vector<UndoRecordSpan> spans = undo_record_spans(undo);
    ASSERT_EQ(spans[5].kind, "SAVE");
    const struct {
      const char* what;
      size_t cut;
      size_t whole_saves;  // the records before the cut
    } cases[] = {
        {"inside the sixth record's saved bytes", spans[5].data_position + 9, 5},
        {"inside the sixth record's head", spans[5].position + 6, 5},
        {"between two records", spans[5].position, 5},
        {"inside the first record's saved bytes", spans[0].data_position + 40, 0},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(floored ? "" : "without a floor, ") + c.what);
      TempFolder folder;
      write_sample_folder(folder.path, "");
      write_file(folder / "rm384a.dat", patched);
      write_file(folder / UNDO_FILE, std::vector<uint8_t>(undo.begin(), undo.begin() + long(c.cut)));
      EXPECT_EQ(run_in(folder.path, BASE_PROGRAM).out,
                "Opening rm384a.dat ... OK\n" + std::string(DAMAGED_UNDO_REFUSAL));
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == patched);
      ProgramRun restore = run_in(folder.path, BASE_PROGRAM, {"--restore"}, 1);
      EXPECT_EQ(count_of(restore.out, " ... restored\n"), c.whole_saves) << restore.out;
      EXPECT_NE(restore.out.find("Part of rm384a.dat.weather-undo is damaged: each saved copy "
                                 "that could be checked was restored.\nKept "
                                 "rm384a.dat.weather-undo because "),
                std::string::npos)
          << restore.out;
      EXPECT_TRUE(file_exists(folder / UNDO_FILE));
      std::vector<uint8_t> expected = patched;
      for (size_t t = 0; t < c.whole_saves; ++t) {
        const ListRecord& record = sample.records[t];
        std::copy(sample.archive.bytes.begin() + record.offset,
                  sample.archive.bytes.begin() + record.offset + record.size,
                  expected.begin() + record.offset);
      }
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected);
    }
  }
}

}  // namespace

// A conversion stopped by a power cut while its first slot was written,
// whose mark crossed into the next sector of the disk: only the part before
// the sector's end was kept. The first release's file still ends there, and
// the next run converts it again.
TEST(EarlierUndoFiles, ASlotMarkCutAtASectorEndStillEndsTheRecords) {
  TempFolder folder;
  SampleFolder sample = write_sample_folder(folder.path, "");
  // Leave out originals until the records end a few bytes before a sector's end.
  std::vector<UndoRecord> records;
  for (size_t t = 0; t < sample.targets.size(); ++t)
    if (sample.targets[t].target_name != SKIPPED_TARGET)
      records.push_back(saved_record_of(sample.archive.bytes, sample.records[t].name,
                                        sample.records[t].offset, sample.records[t].size));
  std::vector<uint8_t> undo;
  auto near_sector_end = [&undo] { return undo.size() % 512 > 504; };
  for (size_t i = 0; i < records.size() && !near_sector_end(); ++i)
    for (size_t j = i; j < records.size() && !near_sector_end(); ++j) {
      std::vector<UndoRecord> kept;
      for (size_t r = 0; r < records.size(); ++r)
        if (r != i && r != j) kept.push_back(records[r]);
      undo = encode_undo_file(kept);
    }
  ASSERT_TRUE(near_sector_end()) << "no set of records ends there";
  const std::vector<uint8_t> records_only = undo;
  const size_t kept_of_mark = 512 - undo.size() % 512;
  const char mark[] = "WNP-SLOT";
  undo.insert(undo.end(), mark, mark + kept_of_mark);
  undo.resize(undo.size() + 4096 - kept_of_mark, 0);
  write_file(folder / UNDO_FILE, undo);
  EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  std::vector<uint8_t> converted = read_file(folder / UNDO_FILE);
  ASSERT_GE(converted.size(), 12u);
  EXPECT_EQ(converted[8], 3) << "converted";
  EXPECT_TRUE(std::equal(records_only.begin() + 24, records_only.end(), converted.begin() + 24))
      << "the first release's records are kept where they were";
  run_in(folder, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
  EXPECT_FALSE(file_exists(folder / UNDO_FILE));
}

// An earlier release patched, then the application rebuilt its archive with
// every entry moved, its bytes carried over: the earlier file saved the
// originals where the entries were. The first run of this release converts
// the file with those originals when it writes, and leaves it as it is when
// it has nothing to write (the same pictures, or no weather folder); either
// way they come back where the entries are.
TEST(EarlierUndoFiles, EntriesMovedSinceTheEarlierReleaseKeepTheirOriginals) {
  const std::vector<uint8_t> patched = patched_with(41);
  enum class FirstRun { OtherPictures, SamePictures, NoSources };
  const struct {
    const char* what;
    FirstRun run;
  } runs[] = {{"other pictures", FirstRun::OtherPictures},
              {"the same pictures", FirstRun::SamePictures},
              {"no weather folder", FirstRun::NoSources}};
  for (const EarlierFile& c : EARLIER_FILES) {
    for (const auto& r : runs) {
      SCOPED_TRACE(std::string(c.what) + ", a first run with " + r.what);
      TempFolder folder;
      SampleFolder sample = write_sample_folder(folder.path, "");
      const std::vector<uint8_t> undo = earlier_file(c.release, sample, patched);
      write_earlier_folder(folder, sample, patched, undo, 41);
      std::vector<ListRecord> records = sample.archive.records;
      write_file(folder / "rm384a.dat", rebuild_archive(patched, &records, Relayout::FileAddedFirst));
      std::vector<ListRecord> original_records = sample.archive.records;
      const std::vector<uint8_t> original =
          rebuild_archive(sample.archive.bytes, &original_records, Relayout::FileAddedFirst);

      switch (r.run) {
        case FirstRun::OtherPictures:
          write_other_pictures(folder.path, sample, "", 43);
          EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
          break;
        case FirstRun::SamePictures:
          EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
          EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo) << "a run with nothing new wrote";
          break;
        case FirstRun::NoSources:
          std::filesystem::remove_all(folder / "weather");
          run_in(folder, BASE_PROGRAM);
          EXPECT_TRUE(read_file(folder / UNDO_FILE) == undo) << "a run with nothing new wrote";
          break;
      }
      ProgramRun check = run_in(folder, BASE_PROGRAM, {"--check"});
      EXPECT_EQ(check.out.find("damaged"), std::string::npos) << check.out;
      ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
      EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == original) << restore.out;
      EXPECT_FALSE(file_exists(folder / UNDO_FILE));
    }
  }
}

// As above, and the application changed one entry too as it moved them.
// Release 1.1's records tell that change from a picture of that release:
// the bytes hold neither its saved original nor what its HELD record kept
// of the old place. The change is the application's, so no restore writes
// the old original over it, and a run keeps it before it writes.
TEST(EarlierUndoFiles, AnEntryChangedAsTheEntriesMovedStaysTheApplications) {
  const std::vector<uint8_t> patched = patched_with(41);
  for (const EarlierFile& c : EARLIER_FILES) {
    if (c.release == Release::First) continue;  // it kept no HELD: such a change cannot be told
    for (bool run_first : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (run_first ? ", patched, then restored" : ", restored"));
      TempFolder folder;
      SampleFolder sample = write_sample_folder(folder.path, "");
      write_earlier_folder(folder, sample, patched, earlier_file(c.release, sample, patched), 41);
      std::vector<ListRecord> records = sample.archive.records;
      std::vector<uint8_t> moved = rebuild_archive(patched, &records, Relayout::FileAddedFirst);
      std::vector<ListRecord> original_records = sample.archive.records;
      std::vector<uint8_t> expected =
          rebuild_archive(sample.archive.bytes, &original_records, Relayout::FileAddedFirst);
      const std::string changed_name = sample.targets[3].target_name;
      for (size_t r = 0; r < records.size(); ++r) {
        if (records[r].name != changed_name) continue;
        std::vector<uint8_t> change(records[r].size - 17, 0xC3);
        store_in_entry(moved, records[r], 17, change);
        store_in_entry(expected, original_records[r], 17, change);
      }
      write_file(folder / "rm384a.dat", moved);
      if (run_first) {
        write_other_pictures(folder.path, sample, "", 44);
        EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
      }
      ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"}, run_first ? 0 : 1);
      EXPECT_EQ(count_of(restore.out, " ... restored\n"), run_first ? 32u : 31u) << restore.out;
      if (!run_first) {
        EXPECT_NE(restore.out.find(changed_name + " ... not restored: something else has changed "
                                                  "it since its original was saved\n"),
                  std::string::npos)
            << restore.out;
      }
      EXPECT_TRUE(read_file(folder / "rm384a.dat") == expected) << restore.out;
    }
  }
}

// A first release's file that saved nothing yet: only its header, or its
// header and the start of a first original cut short, as a run stopped at
// once leaves it. Its records end inside a header of this layout; the
// converted file still reads back whole.
TEST(EarlierUndoFiles, AFileThatSavedNothingYetIsConvertedWhole) {
  for (bool cut_save : {false, true}) {
    SCOPED_TRACE(cut_save ? "its header and a cut first original" : "its header alone");
    TempFolder folder;
    SampleFolder sample = write_sample_folder(folder.path, "");
    std::vector<uint8_t> undo = encode_undo_file({});
    if (cut_save) {
      undo = encode_undo_file({saved_record_of(sample.archive.bytes, sample.records[0].name,
                                               sample.records[0].offset, sample.records[0].size)});
      undo.resize(undo.size() - 100);
    }
    write_file(folder / UNDO_FILE, undo);
    EXPECT_EQ(run_in(folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    std::vector<uint8_t> converted = read_file(folder / UNDO_FILE);
    ASSERT_GE(converted.size(), 24u);
    EXPECT_EQ(converted[8], 3) << "converted";
    ProgramRun check = run_in(folder, BASE_PROGRAM, {"--check"});
    EXPECT_EQ(check.out.find("damaged"), std::string::npos) << check.out;
    ProgramRun restore = run_in(folder, BASE_PROGRAM, {"--restore"});
    EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
    EXPECT_TRUE(read_file(folder / "rm384a.dat") == sample.archive.bytes);
    EXPECT_FALSE(file_exists(folder / UNDO_FILE));
  }
}

// A conversion that ended (its header says version 3) before the run wrote
// anything else, and then the newer slot lost: the older one tells the same
// state, and every original still comes back.
TEST(EarlierUndoFiles, AConvertedFileThatLostItsNewerSlotKeepsItsOriginals) {
  TempFolder folder, lost;
  SampleFolder sample = write_sample_folder(folder.path, "");
  std::vector<uint8_t> patched = patched_with(41);
  std::vector<uint8_t> undo = release_1_1_undo_file(sample, patched, true);
  write_earlier_folder(folder, sample, patched, undo, 41);
  write_other_pictures(folder.path, sample, "", 42);
  std::vector<FileOperation> operations;
  bool traced = false;
  run_traced({BASE_PROGRAM}, folder.path, &operations, &traced);
  if (!traced) GTEST_SKIP() << "strace is not installed";
  CrashModel model({{"rm384a.dat", patched}, {UNDO_FILE, undo}});
  bool header_written = false;
  for (const FileOperation& operation : operations) {
    model.apply(operation);
    if (operation.name != UNDO_FILE) continue;
    if (operation.kind == FileOperation::Write && operation.position == 0) header_written = true;
    if (operation.kind == FileOperation::Sync && header_written) break;
  }
  ASSERT_TRUE(header_written);
  FolderFiles files = model.files_now();
  std::vector<uint8_t>& converted = files[UNDO_FILE];
  ASSERT_EQ(converted[8], 3);
  ASSERT_TRUE(files["rm384a.dat"] == patched) << "nothing written into the archive yet";
  uint64_t slot_b = le64_at(converted, 12) + 4096;
  ASSERT_LE(slot_b + 4096, converted.size());
  std::fill(converted.begin() + long(slot_b), converted.begin() + long(slot_b + 4096), 0);
  write_file(lost / "rm384a.dat", files["rm384a.dat"]);
  write_file(lost / UNDO_FILE, converted);
  ProgramRun restore = run_in(lost, BASE_PROGRAM, {"--restore"});
  EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
  EXPECT_TRUE(read_file(lost / "rm384a.dat") == sample.archive.bytes);
}
