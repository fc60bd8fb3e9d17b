/*
 * Stores a small archive in a temporary folder, indexes it and checks that the ways of reading an
 * entry, by name, by position and through a raw stream, agree with each other and with the bytes
 * put in. StoredArchive makes the file and its index, and each test or table row has its own, so
 * cutting or removing the file disturbs no other. Output sizes start from a marker value, which
 * shows whether a call wrote to them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "archive/entry_access.h"
#include "support/archive_writer.h"
#include "support/files.h"

namespace {

// No entry here has this size, so an output left alone can be told from one set to 0, the true
// size of the empty entry.
const uint32_t UNTOUCHED = 0xDEADBEEF;

// Members are initialised in the order they stand: built is made from entries, so it must stay
// below it, and the constructor's body then writes into folder.
struct StoredArchive {
  TempFolder folder;
  std::vector<StoredEntry> entries{
      {"data/infoeffect/empty.cv2", {}},
      {"data/infoeffect/one.cv2", cv2_entry_data(100, 3)},
      {"data/other/skipped.cv2", cv2_entry_data(10, 4)},
      {"data/infoeffect/two.cv2", std::vector<uint8_t>(513, 0xA5)},
  };
  BuiltArchive built = build_archive(entries);
  std::unique_ptr<ArchiveIndex> index;

  StoredArchive() { reload(built.bytes); }
  // Replaces the index and frees the earlier one, so a pointer taken from it before a reload
  // dangles. built keeps the uncut bytes.
  void reload(const std::vector<uint8_t>& bytes) {
    write_file(folder / "rm384a.dat", bytes);
    index = load_archive_index((folder / "rm384a.dat").c_str());
  }
};

TEST(EntryAccess, ReadsEveryKeptEntryBackAsStored) {
  StoredArchive archive;
  ASSERT_TRUE(archive.index);
  // Place 2 is left out because the index does not keep data/other/skipped.cv2.
  for (size_t i : {0u, 1u, 3u}) {
    const StoredEntry& stored = archive.entries[i];
    uint32_t size = UNTOUCHED;
    std::unique_ptr<uint8_t[]> data = find_and_read_entry(archive.index.get(), stored.name.c_str(), &size);
    // The empty entry must give a pointer too, since null means that there was nothing to read.
    ASSERT_TRUE(data) << stored.name;
    ASSERT_EQ(size, stored.data.size());
    EXPECT_TRUE(std::equal(stored.data.begin(), stored.data.end(), data.get())) << stored.name;
  }
}

TEST(EntryAccess, OpenEntryGivesTheScrambledBytesAtTheEntry) {
  StoredArchive archive;
  ASSERT_TRUE(archive.index);
  for (const char* name : {"data/infoeffect/one.cv2", "data/infoeffect/two.cv2", "data/infoeffect/empty.cv2"}) {
    uint32_t size = UNTOUCHED;
    FILE* stream = open_entry(archive.index.get(), name, &size);
    ASSERT_NE(stream, nullptr) << name;
    std::vector<uint8_t> raw(size);
    // Nothing seeks here, so the stream must already stand at the entry's first byte. For the
    // empty entry both sides are 0.
    EXPECT_EQ(std::fread(raw.data(), 1, size, stream), size);
    std::fclose(stream);
    int position = find_entry(archive.index.get(), name);
    xor_buffer(raw.data(), archive.index->entries[position].key, size);
    uint32_t read_size = 0;
    std::unique_ptr<uint8_t[]> data = read_entry(archive.index.get(), position, &read_size);
    ASSERT_TRUE(data);
    EXPECT_EQ(read_size, size);
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), data.get())) << name;
  }
}

// Every way a call can find nothing to read: each gives none and leaves the
// size untouched.
TEST(EntryAccess, GivesNoneWhereThereIsNothingToRead) {
  enum class Archive { AsBuilt, Removed, LastByteCut };
  enum class Call { FindAndRead, Open, ReadAt };
  // The calls by name ignore position and ReadAt ignores name. Position 3 is the first past the
  // end of the three entries.
  const struct {
    const char* what;
    Archive archive;
    Call call;
    bool absent_index;
    const char* name;
    int position;
  } cases[] = {
      {"name differing in case", Archive::AsBuilt, Call::FindAndRead, false, "data/infoeffect/ONE.cv2", 0},
      {"name differing in case, opened", Archive::AsBuilt, Call::Open, false, "data/infoeffect/ONE.cv2", 0},
      {"dropped record", Archive::AsBuilt, Call::FindAndRead, false, "data/other/skipped.cv2", 0},
      {"position -1", Archive::AsBuilt, Call::ReadAt, false, nullptr, -1},
      {"position count", Archive::AsBuilt, Call::ReadAt, false, nullptr, 3},
      {"absent index, by position", Archive::AsBuilt, Call::ReadAt, true, nullptr, 0},
      {"absent index, by name", Archive::AsBuilt, Call::FindAndRead, true, "data/infoeffect/one.cv2", 0},
      {"absent index, opened", Archive::AsBuilt, Call::Open, true, "data/infoeffect/one.cv2", 0},
      {"archive gone", Archive::Removed, Call::FindAndRead, false, "data/infoeffect/one.cv2", 0},
      {"archive gone, opened", Archive::Removed, Call::Open, false, "data/infoeffect/one.cv2", 0},
      {"entry reaching past the archive", Archive::LastByteCut, Call::FindAndRead, false,
       "data/infoeffect/two.cv2", 0},
      {"entry reaching past the archive, opened", Archive::LastByteCut, Call::Open, false,
       "data/infoeffect/two.cv2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StoredArchive archive;
    if (c.archive == Archive::LastByteCut) {
      std::vector<uint8_t> cut = archive.built.bytes;
      cut.resize(cut.size() - 1);  // the last entry loses its last byte
      archive.reload(cut);
    }
    ASSERT_TRUE(archive.index);
    // Holds for the cut archive too: its index still counts the entry that reaches past the end,
    // so it is the read that must turn it down.
    ASSERT_EQ(archive.index->count, 3);
    // Removed after the index is loaded, so the index is good and the opening of the archive
    // fails.
    if (c.archive == Archive::Removed) std::remove((archive.folder / "rm384a.dat").c_str());
    const ArchiveIndex* index = c.absent_index ? nullptr : archive.index.get();
    uint32_t size = UNTOUCHED;
    switch (c.call) {
      case Call::FindAndRead: EXPECT_FALSE(find_and_read_entry(index, c.name, &size)); break;
      case Call::Open: EXPECT_EQ(open_entry(index, c.name, &size), nullptr); break;
      case Call::ReadAt: EXPECT_FALSE(read_entry(index, c.position, &size)); break;
    }
    EXPECT_EQ(size, UNTOUCHED);
    // The entries before a cut one still read.
    if (c.archive == Archive::LastByteCut) {
      // This read writes size, so it must come after the check that size is untouched.
      EXPECT_TRUE(find_and_read_entry(index, "data/infoeffect/one.cv2", &size));
    }
  }
}

}  // namespace
