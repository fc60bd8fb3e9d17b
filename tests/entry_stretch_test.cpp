#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "archive/archive_index.h"
#include "support/files.h"
#include "undo/legacy_stretch.h"
#include "durable/crc32c.h"

namespace {

// One read of an entry gives its checksum and tells whether its block holds
// the pixels about to be written: neither may depend on where the pieces of
// that read end.
TEST(EntryStretch, OneReadGivesTheChecksumAndWhetherTheBlockIsThere) {
  const uint32_t entry_offset = 1000, entry_size = 17 + 200000;
  std::vector<uint8_t> bytes(entry_offset + entry_size + 500);
  std::mt19937 random(3);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  TempFolder folder;
  write_file(folder / "archive", bytes);
  FILE* archive = std::fopen((folder / "archive").c_str(), "rb");
  ASSERT_NE(archive, nullptr);
  ArchiveEntry entry{};
  entry.offset = entry_offset;
  entry.size = entry_size;
  CopyBuffer buffer = make_copy_buffer();
  const uint8_t* stretch = bytes.data() + entry_offset;
  const uint32_t expected_crc = crc32c_by_table(0, stretch, entry_size);
  const uint32_t expected_header = crc32c_by_table(0, stretch, 17);

  const struct {
    uint32_t block_size;
    long differs_at;  // -1: the block is there
  } cases[] = {
      // the block's first bytes, either side of the 4 KiB first piece and of
      // the 64 KiB pieces of the stretch, its last byte
      {200000, -1},         {150000, -1},         {0, -1},
      {200000, 0},          {200000, 4095},       {200000, 4096},
      {200000, 65536 - 18}, {200000, 65536 - 17}, {200000, 2 * 65536 - 18},
      {200000, 199999},     {150000, 149999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("block of " + std::to_string(c.block_size) + ", differs at " +
                 std::to_string(c.differs_at));
    std::vector<uint8_t> block(stretch + 17, stretch + 17 + c.block_size);
    if (c.differs_at >= 0) block[size_t(c.differs_at)] ^= 1;
    const bool there = c.differs_at < 0;
    uint32_t crc = 0, header = 0;
    bool holds = !there;
    ASSERT_EQ(stretch_crc32c_holding(archive, entry, block.data(), c.block_size, buffer, &crc,
                                     &header, &holds),
              ReadResult::Done);
    EXPECT_EQ(crc, expected_crc);
    EXPECT_EQ(header, expected_header);
    EXPECT_EQ(holds, there);
    bool same = !there;
    ASSERT_EQ(holds_bytes(archive, entry_offset + 17, block.data(), c.block_size, buffer, &same),
              ReadResult::Done);
    EXPECT_EQ(same, there);
  }
  std::fclose(archive);
}

}  // namespace
