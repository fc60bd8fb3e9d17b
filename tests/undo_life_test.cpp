// What the application does to its own archive between runs: rebuilding it
// with the entries in other places, growing them, copying an older archive
// back, rewriting pictures, and a run stopped or an undo file cut among it.
// Whatever happened, a restore gives back what the application made, or
// says what it could not and keeps the undo file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "program_checks.h"
#include "support/archive_writer.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/sample_folder.h"

namespace {

const char* const ARCHIVE = "rm384a.dat";

struct Layout {
  std::vector<ListRecord> records;  // every entry, in list order
};

std::vector<uint8_t> rebuild(const std::vector<uint8_t>& bytes, Layout* layout, Relayout how) {
  return rebuild_archive(bytes, &layout->records, how);
}

const ListRecord& record_named(const Layout& layout, const std::string& name) {
  for (const ListRecord& record : layout.records)
    if (record.name == name) return record;
  ADD_FAILURE() << "no entry " << name;
  return layout.records.front();
}

// The application writes new pixels into the entry of `target_name`.
void application_rewrites(std::vector<uint8_t>& archive, const Layout& layout,
                          const std::string& target_name, uint8_t fill) {
  const ListRecord& record = record_named(layout, target_name);
  store_in_entry(archive, record, 17, std::vector<uint8_t>(record.size - 17, fill));
}

// The application's archive and the folder's, kept side by side: the same
// layout, and the application's own bytes in every entry.
struct Life {
  TempFolder folder;
  SampleFolder sample;
  Layout layout;
  std::vector<uint8_t> application;  // what the application made, no picture of ours in it
  Life() : sample(write_sample_folder(folder.path, "")) {
    layout.records = sample.archive.records;
    application = sample.archive.bytes;
  }
  void relayout(Relayout how) {
    Layout before = layout;
    write_file(folder / ARCHIVE, rebuild(read_file(folder / ARCHIVE), &layout, how));
    application = rebuild(application, &before, how);
  }
  void rewrite(const std::string& target_name, uint8_t fill) {
    std::vector<uint8_t> archive = read_file(folder / ARCHIVE);
    application_rewrites(archive, layout, target_name, fill);
    application_rewrites(application, layout, target_name, fill);
    write_file(folder / ARCHIVE, archive);
  }
};

TEST(UndoLife, EntriesMovedWithTheirBytesGetTheirOriginalsBack) {
  for (Relayout how : {Relayout::FileAddedFirst, Relayout::FileAddedLast, Relayout::WeatherGrown}) {
    SCOPED_TRACE(how == Relayout::FileAddedFirst  ? "a file added first"
                 : how == Relayout::FileAddedLast ? "a file added last"
                                                  : "weather entries grown");
    Life life;
    run_in(life.folder, BASE_PROGRAM);
    life.relayout(how);
    ProgramRun check = run_in(life.folder, BASE_PROGRAM, {"--check"});
    EXPECT_EQ(count_of(check.out, "already holds this picture: a run writes nothing"), 32u) << check.out;
    EXPECT_EQ(count_of(check.out, "\n      holds a picture this program wrote\n"), 32u) << check.out;
    write_other_pictures(life.folder.path, life.sample, "", 41);
    EXPECT_EQ(run_in(life.folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
    ProgramRun restore = run_in(life.folder, BASE_PROGRAM, {"--restore"});
    EXPECT_EQ(count_of(restore.out, " ... restored\n"), 32u) << restore.out;
    EXPECT_TRUE(read_file(life.folder / ARCHIVE) == life.application) << restore.out;
    EXPECT_FALSE(file_exists(life.folder / UNDO_FILE));
  }
}

TEST(UndoLife, AnOlderPatchedArchiveCopiedBackIsOurs) {
  Life life;
  run_in(life.folder, BASE_PROGRAM);
  std::vector<uint8_t> first_pictures = read_file(life.folder / ARCHIVE);
  write_other_pictures(life.folder.path, life.sample, "", 51);
  run_in(life.folder, BASE_PROGRAM);
  write_file(life.folder / ARCHIVE, first_pictures);  // a backup tool's copy
  write_other_pictures(life.folder.path, life.sample, "", 52);
  EXPECT_EQ(run_in(life.folder, BASE_PROGRAM).out, expected_run_output("", "OK\n"));
  run_in(life.folder, BASE_PROGRAM, {"--restore"});
  EXPECT_TRUE(read_file(life.folder / ARCHIVE) == life.application);
  EXPECT_FALSE(file_exists(life.folder / UNDO_FILE));
}

// Two runs, the undo file cut by a few bytes (a copy to a full stick), the
// application rewrites two pictures, a run: nothing is written by a file
// that lost bytes, and the restore keeps the application's pictures, puts
// back what it can check and keeps the file.
TEST(UndoLife, ACutFileNeverPassesTheApplicationsPicturesForOurs) {
  Life life;
  run_in(life.folder, BASE_PROGRAM);
  write_other_pictures(life.folder.path, life.sample, "", 61);
  run_in(life.folder, BASE_PROGRAM);
  std::vector<uint8_t> undo = read_file(life.folder / UNDO_FILE);
  undo.resize(undo.size() - 3);
  write_file(life.folder / UNDO_FILE, undo);
  ProgramRun check = run_in(life.folder, BASE_PROGRAM, {"--check"}, 1);
  EXPECT_NE(check.out.find("A run would write nothing.\n"), std::string::npos) << check.out;
  life.rewrite("data/infoeffect/weatherName002.cv2", 0xA2);
  life.rewrite("data/infoeffect/weatherNameB005.cv2", 0xA5);
  std::vector<uint8_t> before = read_file(life.folder / ARCHIVE);
  ProgramRun run = run_in(life.folder, BASE_PROGRAM);
  EXPECT_EQ(run.out, "Opening rm384a.dat ... OK\n" + std::string(DAMAGED_UNDO_REFUSAL));
  EXPECT_TRUE(read_file(life.folder / ARCHIVE) == before);
  ProgramRun restore = run_in(life.folder, BASE_PROGRAM, {"--restore"}, 1);
  EXPECT_TRUE(file_exists(life.folder / UNDO_FILE));
  EXPECT_EQ(count_of(restore.out, "not restored: something else has changed it since its "
                                  "original was saved\n"),
            2u)
      << restore.out;
  // The last blob lost its last bytes: that picture stays, said so.
  EXPECT_NE(restore.out.find("weatherNameB014.cv2 ... not restored: its saved copy in "
                             "rm384a.dat.weather-undo is damaged\n"),
            std::string::npos)
      << restore.out;
  std::vector<uint8_t> after = read_file(life.folder / ARCHIVE);
  const ListRecord& last = record_named(life.layout, "data/infoeffect/weatherNameB014.cv2");
  std::copy(after.begin() + last.offset, after.begin() + last.offset + last.size,
            life.application.begin() + last.offset);
  EXPECT_TRUE(after == life.application) << restore.out;
}

#if !defined(_WIN32)

// A random life of a folder: patch runs of both programs with three sets of
// pictures, updates and rebuilds of the application, older copies of the
// archive brought back, runs killed at a file operation. At its end a
// restore gives back exactly what the application made, and removes the
// undo file.
TEST(UndoLife, RandomLivesEndWithWhatTheApplicationMade) {
  bool can_kill = file_exists("/usr/bin/strace");
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("life " + std::to_string(seed));
    std::mt19937 random(seed);
    Life life;
    for (const char* suffix : {"", "en"})
      for (unsigned set = 0; set < 3; ++set)
        write_other_pictures(life.folder / ("set" + std::to_string(set)), life.sample, suffix,
                             700 + 100 * set);
    // Copies of the archive since the application last changed it.
    std::vector<std::vector<uint8_t>> copies;
    std::string story;
    // A stopped run's entries count as ours whatever they hold until a run
    // finishes: the user runs again before the application changes them.
    bool stopped = false;
    for (int step = 0; step < 14; ++step) {
      int what = std::uniform_int_distribution<int>(0, 9)(random);
      if (stopped && what == 4) what = 0;
      if (what <= 3 || (what >= 8 && !can_kill)) {
        stopped = false;
        unsigned set = random() % 3;
        bool variant = random() % 2 == 1;
        story += variant ? " run-en" : " run";
        std::filesystem::remove_all(life.folder / "weather");
        std::filesystem::copy(life.folder / ("set" + std::to_string(set) + "/weather"),
                              life.folder / "weather", std::filesystem::copy_options::recursive);
        // A source gone now and then: its entry stays as it is.
        if (random() % 3 == 0)
          std::remove((life.folder / source_path(life.sample.targets[random() % 32],
                                                 variant ? "en" : ""))
                          .c_str());
        run_in(life.folder, variant ? VARIANT_PROGRAM : BASE_PROGRAM);
        copies.push_back(read_file(life.folder / ARCHIVE));
      } else if (what == 4) {
        story += " update";
        for (int n = 0; n < 3; ++n)
          life.rewrite(life.sample.targets[random() % 33].target_name, uint8_t(random()));
        copies.clear();
      } else if (what == 5) {
        Relayout how = static_cast<Relayout>(random() % 3);
        story += " rebuild" + std::to_string(int(how));
        life.relayout(how);
        copies.clear();
      } else if (what == 6 || what == 7) {
        if (copies.empty() || stopped) continue;
        story += " copy-back";
        write_file(life.folder / ARCHIVE, copies[random() % copies.size()]);
      } else {
        unsigned call = 1 + random() % 60;
        story += " killed@" + std::to_string(call);
        const char* calls = "write,pwrite64,pwritev,fsync,ftruncate,rename,unlink";
        run_program({"/usr/bin/strace", "-f", "-qq", "-o", "/dev/null", "-E",
                     "ASAN_OPTIONS=detect_leaks=0", "-e", std::string("trace=") + calls, "-e",
                     std::string("inject=") + calls + ":signal=KILL:when=" + std::to_string(call),
                     random() % 4 == 0 ? VARIANT_PROGRAM : BASE_PROGRAM},
                    life.folder.path);
        copies.clear();  // a part-written archive is no copy to bring back
        stopped = true;
      }
    }
    SCOPED_TRACE(story);
    ProgramRun restore = run_in(life.folder, BASE_PROGRAM, {"--restore"});
    EXPECT_TRUE(read_file(life.folder / ARCHIVE) == life.application) << restore.out;
    EXPECT_FALSE(file_exists(life.folder / UNDO_FILE)) << restore.out;
    if (HasFailure()) return;
  }
}

#endif

}  // namespace
