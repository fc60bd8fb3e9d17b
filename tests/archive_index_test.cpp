/*
 * Checks load_archive_index and find_entry against archives built in memory and written to a
 * temporary folder: which names are kept, how lookup treats case, equal names and NUL bytes, how
 * many records load, and which cause is given for a refused file. build_archive supplies
 * well-formed archives; encode_file_list with archive_head lets a test announce a record count or
 * list length that the bytes do not bear out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/list_generator.h"
#include "support/archive_writer.h"
#include "support/files.h"

namespace {

// Writes over any archive already in the folder, so one folder serves several loads. The index is
// null when the load is refused, so tests assert it before they look inside.
std::unique_ptr<ArchiveIndex> load_bytes(const TempFolder& folder,
                                         const std::vector<uint8_t>& bytes) {
  write_file(folder / "rm384a.dat", bytes);
  return load_archive_index((folder / "rm384a.dat").c_str());
}

// The contents are the same filler byte throughout; only name and size tell entries apart.
StoredEntry entry(const std::string& name, size_t size = 20) {
  return {name, std::vector<uint8_t>(size, 0x11)};
}

TEST(ArchiveIndex, KeepsOnlyNamesContainingTheFolderMark) {
  TempFolder folder;
  // The lengths are spelled out because a string made from a bare literal would stop at its first
  // NUL: 6 + 1 + 16 = 23 bytes here, 21 + 1 + 4 = 26 below. The first has the mark only after the
  // NUL and must be dropped; the second has it before and must be kept, without its tail.
  const std::string nul_hides_mark("data/x\0infoeffect/a.cv2", 23);
  const std::string nul_ends_name("data/infoeffect/b.cv2\0tail", 26);
  BuiltArchive archive = build_archive({
      entry("data/infoeffect/a.cv2"), entry("data/infoeffect2/a.cv2"), entry("infoeffectX"),
      entry("data/InfoEffect/a.cv2"), entry(""), entry(nul_hides_mark), entry(nul_ends_name),
      entry("data/effect/c.cv2"),
  });
  auto index = load_bytes(folder, archive.bytes);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->count, 4);
  const char* kept[] = {"data/infoeffect/a.cv2", "data/infoeffect2/a.cv2", "infoeffectX",
                        "data/infoeffect/b.cv2"};
  // Kept entries close up while records keep their places: entry 3 comes from record 6, as records
  // 3, 4 and 5 are dropped. Offset, size and key must still be those of the record.
  const size_t kept_record[] = {0, 1, 2, 6};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(index->entries[i].name, kept[i]);
    const ListRecord& record = archive.records[kept_record[i]];
    EXPECT_EQ(index->entries[i].offset, record.offset);
    EXPECT_EQ(index->entries[i].size, record.size);
    EXPECT_EQ(index->entries[i].key, reference_entry_key(record.offset));
    EXPECT_EQ(find_entry(index.get(), kept[i]), i);
  }
  EXPECT_EQ(index->data_start, archive.records[0].offset);
  EXPECT_EQ(find_entry(index.get(), "data/InfoEffect/a.cv2"), -1);
  EXPECT_EQ(find_entry(index.get(), "data/effect/c.cv2"), -1);
  EXPECT_EQ(find_entry(index.get(), nul_ends_name.c_str()), 3);  // compared up to the NUL
}

TEST(ArchiveIndex, DroppedRecordsDoNotShortenTheWalk) {
  TempFolder folder;
  std::vector<StoredEntry> entries;
  // The one name to keep is record 301. A walk that took the number of entries kept so far for the
  // number of records read would end before it.
  for (int i = 0; i < 300; ++i) entries.push_back(entry("data/other/" + std::to_string(i), 1));
  entries.push_back(entry("data/infoeffect/last.cv2"));
  auto index = load_bytes(folder, build_archive(entries).bytes);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->count, 1);
  EXPECT_EQ(find_entry(index.get(), "data/infoeffect/last.cv2"), 0);
}

TEST(ArchiveIndex, LookupIsExactAndTheFirstOfEqualNamesWins) {
  TempFolder folder;
  BuiltArchive archive = build_archive({entry("data/infoeffect/w.cv2", 5), entry("data/x", 3),
                                        entry("data/infoeffect/w.cv2", 7)});
  auto index = load_bytes(folder, archive.bytes);
  ASSERT_TRUE(index);
  // Both equal names stay in the index; their sizes, 5 and 7, show which one the lookup found.
  ASSERT_EQ(index->count, 2);
  EXPECT_EQ(find_entry(index.get(), "data/infoeffect/w.cv2"), 0);
  EXPECT_EQ(index->entries[0].size, 5u);
  for (const char* miss : {"data/infoeffect/W.cv2", "data/infoeffect/w", "data/infoeffect/w.cv2x", ""})
    EXPECT_EQ(find_entry(index.get(), miss), -1) << miss;
  // A null index is a valid argument and holds no name.
  EXPECT_EQ(find_entry(nullptr, "data/infoeffect/w.cv2"), -1);
}

TEST(ArchiveIndex, LongestNameKeepsAllItsBytes) {
  TempFolder folder;
  // The folder part is 16 characters, so 239 more make 255, the most a one-byte name length can
  // state. The terminator checked below then needs a 256th byte.
  std::string name = "data/infoeffect/" + std::string(255 - 16, 'n');
  ASSERT_EQ(name.size(), 255u);
  auto index = load_bytes(folder, build_archive({entry(name)}).bytes);
  ASSERT_TRUE(index);
  ASSERT_EQ(index->count, 1);
  EXPECT_EQ(std::string(index->entries[0].name), name);
  EXPECT_EQ(index->entries[0].name[255], '\0');
}

TEST(ArchiveIndex, EmptyAndTargetlessListsLoadWithNoEntries) {
  TempFolder folder;
  // One list has no records, the other only a name without the mark. Neither is a failure: the
  // index exists and is empty.
  for (const auto& entries : {std::vector<StoredEntry>{}, std::vector<StoredEntry>{entry("a/b")}}) {
    auto index = load_bytes(folder, build_archive(entries).bytes);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->count, 0);
    EXPECT_EQ(find_entry(index.get(), "a/b"), -1);
  }
}

TEST(ArchiveIndex, LargestRecordCountLoads) {
  TempFolder folder;
  std::vector<ListRecord> records;
  // 32767 is the largest count that is not negative in 16 signed bits. Each i divisible by 3 gets
  // the mark: 0, 3, ... 32766 are 10923 names, so the last one has index 10922.
  for (int i = 0; i < 32767; ++i)
    records.push_back({uint32_t(i), 1, (i % 3 ? "data/x/" : "data/infoeffect/") + std::to_string(i)});
  std::vector<uint8_t> list = encode_file_list(records);
  auto index = load_bytes(folder, archive_head(32767, uint32_t(list.size()), list));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->count, 10923);
  EXPECT_EQ(find_entry(index.get(), "data/infoeffect/32766"), 10922);
}

TEST(ArchiveIndex, MissingArchiveGivesNone) {
  TempFolder folder;
  EXPECT_FALSE(load_archive_index((folder / "rm384a.dat").c_str()));
}

// Every archive here is damaged in a way that would have the load read past
// the bytes that arrived or trust a negative count.
TEST(ArchiveIndex, RefusesArchivesThatAreShorterOrStrangerThanTheyClaim) {
  const std::vector<uint8_t> one_record = encode_file_list({{100, 4, "data/infoeffect/a.cv2"}});
  const uint32_t length = uint32_t(one_record.size());
  // Zero bytes after the list keep the file itself long enough, so that a refusal must come from
  // the list's own end and not from the file's.
  auto with_tail = [](std::vector<uint8_t> bytes, size_t extra) {
    bytes.resize(bytes.size() + extra, 0);
    return bytes;
  };
  std::vector<uint8_t> name_too_long = one_record;
  // Byte 8 of a record is its name length. The record is 9 fixed bytes and a 21-byte name, 30 in
  // all, so this claims 22, one byte more than the list has.
  name_too_long[8] = uint8_t(name_too_long.size() - 9 + 1);
  // A second record with 8 of its 9 fixed bytes.
  std::vector<uint8_t> cut_fields = with_tail(one_record, 8);

  using Why = IndexLoadFailure;
  // The causes follow from the 30-byte list. Four records need at least 4 x 9 = 36 bytes, so the
  // count alone rules them out; two need only 18, so that load fails at the second record instead.
  // 0x8000 and 0xFFFF are both negative as signed 16-bit numbers.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    IndexLoadFailure why;
  } cases[] = {
      {"empty file", {}, Why::ShortHeader},
      {"five header bytes", {1, 0, 0, 0, 0}, Why::ShortHeader},
      {"list shorter than announced", archive_head(1, length + 1, one_record), Why::ListPastFile},
      {"list announced as 4 GiB", with_tail(archive_head(1, 0xFFFFFFFFu, one_record), 64),
       Why::ListPastFile},
      {"more records than the list holds", with_tail(archive_head(2, length, one_record), 50),
       Why::RecordPastList},
      {"more records than could fit the list", with_tail(archive_head(4, length, one_record), 50),
       Why::TooManyRecords},
      {"record fields cut by the list's end", archive_head(2, uint32_t(cut_fields.size()), cut_fields),
       Why::RecordPastList},
      {"name runs past the list's end", with_tail(archive_head(1, length, name_too_long), 50),
       Why::RecordPastList},
      {"negative record count", with_tail(archive_head(0x8000, length, one_record), 50),
       Why::NegativeCount},
      {"count of 0xFFFF", with_tail(archive_head(0xFFFF, length, one_record), 50), Why::NegativeCount},
  };
  TempFolder folder;
  for (const auto& c : cases) {
    write_file(folder / "rm384a.dat", c.bytes);
    // Reset for each case, so that a cause left by the case before cannot pass for this one's.
    IndexLoadFailure why = IndexLoadFailure::None;
    EXPECT_FALSE(load_archive_index((folder / "rm384a.dat").c_str(), &why)) << c.what;
    EXPECT_EQ(why, c.why) << c.what;
  }
  IndexLoadFailure why = IndexLoadFailure::None;
  EXPECT_FALSE(load_archive_index((folder / "missing.dat").c_str(), &why));
  // A file that is not there has a cause of its own, apart from those for damaged contents.
  EXPECT_EQ(why, IndexLoadFailure::CannotOpen);
}

TEST(ArchiveIndex, LoadIsIndependentOfEarlierLoads) {
  TempFolder first_folder, second_folder;
  std::vector<uint8_t> second = build_archive({entry("data/infoeffect/z.cv2")}).bytes;
  auto before = load_bytes(second_folder, second);
  // Another archive with a longer name is loaded, and a number drawn with mt_next, between two
  // loads of the same bytes. Were a name buffer or generator state carried over from one load to
  // the next, the second result could differ from the first.
  load_bytes(first_folder, build_archive({entry("data/infoeffect/other/longer/name.cv2")}).bytes);
  mt_next();
  auto after = load_bytes(second_folder, second);
  ASSERT_TRUE(before && after);
  EXPECT_STREQ(after->entries[0].name, before->entries[0].name);
  EXPECT_STREQ(after->path.get(), (second_folder / "rm384a.dat").c_str());
}

}  // namespace
