#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <random>
#include <vector>

#include "archive/archive_index.h"
#include "archive/entry_scrambling.h"
#include "support/files.h"
#include "support/undo_writer.h"
#include "undo/legacy_stretch.h"

namespace {

// Whether an entry's block holds the pixels about to be written, read only
// up to the first difference: that may not depend on where the pieces of
// the read end.
TEST(EntryStretch, TheBlockIsToldThereWhereverTheReadsPiecesEnd) {
  // A block of a little over two pieces.
  const uint32_t block = uint32_t(2 * CopyBuffer::SIZE + 200000);
  const uint32_t entry_offset = 1000, entry_size = 17 + block;
  std::vector<uint8_t> bytes(entry_offset + entry_size + 500);
  std::mt19937 random(3);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  TempFolder folder;
  write_file(folder / "archive", bytes);
  FILE* archive = std::fopen((folder / "archive").c_str(), "rb");
  ASSERT_NE(archive, nullptr);
  CopyBuffer buffer = make_copy_buffer();
  const uint8_t* stretch = bytes.data() + entry_offset;
  const struct {
    uint32_t block_size;
    long differs_at;  // -1: the block is there
  } cases[] = {
      // the block's first bytes, either side of the 4 KiB first piece and of
      // the whole pieces after it, its last byte
      {block, -1},
      {150000, -1},
      {0, -1},
      {block, 0},
      {block, 4095},
      {block, 4096},
      {block, long(4096 + CopyBuffer::SIZE) - 1},
      {block, long(4096 + CopyBuffer::SIZE)},
      {block, long(4096 + 2 * CopyBuffer::SIZE) - 1},
      {block, long(block) - 1},
      {150000, 149999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("block of " + std::to_string(c.block_size) + ", differs at " +
                 std::to_string(c.differs_at));
    std::vector<uint8_t> block(stretch + 17, stretch + 17 + c.block_size);
    if (c.differs_at >= 0) block[size_t(c.differs_at)] ^= 1;
    const bool there = c.differs_at < 0;
    bool same = !there;
    ASSERT_EQ(holds_bytes(archive, entry_offset + 17, block.data(), c.block_size, buffer, &same),
              ReadResult::Done);
    EXPECT_EQ(same, there);
  }
  std::fclose(archive);
}

// An entry moved with its bytes: the CRC-32 of its first bytes unscrambled
// and the CRC-32C of its first bytes as the old place stored them, whichever
// is longer and wherever the read's pieces end.
TEST(EntryStretch, AMovedEntrysChecksumsAreThoseOfItsOldPlace) {
  const uint32_t piece = uint32_t(CopyBuffer::SIZE);
  const uint32_t entry_offset = 777, entry_size = 17 + piece + 150000;
  const uint8_t key = entry_key(entry_offset), old_key = entry_key(4242);
  std::vector<uint8_t> plain(entry_size);
  std::mt19937 random(5);
  for (uint8_t& b : plain) b = static_cast<uint8_t>(random());
  std::vector<uint8_t> bytes(entry_offset, 0x11);
  for (uint8_t b : plain) bytes.push_back(uint8_t(b ^ key));
  bytes.resize(bytes.size() + 300, 0x22);
  TempFolder folder;
  write_file(folder / "archive", bytes);
  FILE* archive = std::fopen((folder / "archive").c_str(), "rb");
  ASSERT_NE(archive, nullptr);
  ArchiveEntry entry{};
  entry.offset = entry_offset;
  entry.size = entry_size;
  entry.key = key;
  CopyBuffer buffer = make_copy_buffer();
  const struct {
    uint32_t saved_length, old_stretch;
  } cases[] = {{entry_size, entry_size},
               {piece - 8192, piece + 140000},
               {piece + 140000, piece - 8193},
               {17, 0},
               {0, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.saved_length) + " saved, " + std::to_string(c.old_stretch) +
                 " of the old stretch");
    std::vector<uint8_t> as_stored_there(plain.begin(), plain.begin() + c.old_stretch);
    for (uint8_t& b : as_stored_there) b ^= old_key;
    uint32_t crc = 0, crc32c = 0;
    ASSERT_EQ(moved_stretch_checksums(archive, entry, c.saved_length, c.old_stretch, old_key,
                                      buffer, &crc, &crc32c),
              ReadResult::Done);
    EXPECT_EQ(crc, uint32_t(crc32(0, plain.data(), uInt(c.saved_length))));
    EXPECT_EQ(crc32c, reference_crc32c(0, as_stored_there.data(), as_stored_there.size()));
  }
  std::fclose(archive);
}

}  // namespace
