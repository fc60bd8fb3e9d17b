#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "patch/insert_image.h"
#include "support/archive_writer.h"
#include "support/files.h"
#include "support/png_writer.h"

namespace {

const char* const TARGET = "data/infoeffect/weatherName000.cv2";

enum class EntryDamage { None, StartsInsideList, EndsPastArchive };

struct InsertCase {
  std::string what;
  std::vector<uint8_t> source;
  bool source_missing = false;
  uint32_t entry_size = 0;
  std::string lookup = TARGET;
  EntryDamage damage = EntryDamage::None;
  bool read_only_stream = false;
  std::string line;  // "{source}" stands for the source path
  std::string err;   // exact, or a prefix when it ends in '*'
  const PngPicture* written = nullptr;  // the picture whose block must land, if any
};

struct InsertResult {
  bool ready = false;  // the index loaded and the update stream opened
  std::string line, err;
  std::vector<uint8_t> before, after;
  ListRecord target;
  std::string source_path;
};

// Lays out the target between two neighbours, then runs insert_image on it
// exactly as the patch run would.
InsertResult run_insert(const InsertCase& c) {
  TempFolder folder;
  InsertResult result;
  std::vector<uint8_t> target_data(c.entry_size);
  std::vector<uint8_t> filler = cv2_entry_data(c.entry_size, 7);
  std::copy(filler.begin(), filler.begin() + c.entry_size, target_data.begin());
  BuiltArchive archive = build_archive({{"data/infoeffect/before.cv2", cv2_entry_data(30, 1)},
                                        {TARGET, target_data},
                                        {"data/infoeffect/after.cv2", cv2_entry_data(40, 2)}});
  result.target = archive.records[1];
  if (c.damage != EntryDamage::None) {
    std::vector<ListRecord> records = archive.records;
    if (c.damage == EntryDamage::StartsInsideList) records[1].offset = 10;
    if (c.damage == EntryDamage::EndsPastArchive)
      records[1].size = uint32_t(archive.bytes.size() - records[1].offset + 1);
    std::vector<uint8_t> list = encode_file_list(records);
    std::vector<uint8_t> head = archive_head(3, uint32_t(list.size()), list);
    std::copy(head.begin(), head.end(), archive.bytes.begin());
    result.target = records[1];
  }
  result.before = archive.bytes;
  std::string archive_path = folder / "rm384a.dat";
  write_file(archive_path, archive.bytes);
  result.source_path = folder / "weather/source.png";
  if (!c.source_missing) write_file(result.source_path, c.source);

  current_index = load_archive_index(archive_path.c_str());
  FILE* stream = std::fopen(archive_path.c_str(), c.read_only_stream ? "rb" : "r+b");
  result.ready = current_index != nullptr && stream != nullptr;
  if (!result.ready) {
    if (stream != nullptr) std::fclose(stream);
    current_index.reset();
    return result;
  }
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  TargetPlan plan = plan_target(*current_index, archive.bytes.size(), c.lookup.c_str());
  plan.original_saved = true;
  insert_image(stream, result.source_path.c_str(), c.lookup.c_str(), plan);
  result.line = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  std::fclose(stream);
  current_index.reset();
  result.after = read_file(archive_path);
  return result;
}

void check_insert(const InsertCase& c) {
  SCOPED_TRACE(c.what);
  InsertResult r = run_insert(c);
  ASSERT_TRUE(r.ready) << "the generated archive did not load or open";
  std::string line = c.line;
  size_t at = line.find("{source}");
  if (at != std::string::npos) line.replace(at, 8, r.source_path);
  EXPECT_EQ(r.line, "  " + c.lookup + " ... " + line);
  if (!c.err.empty() && c.err.back() == '*') {
    EXPECT_EQ(r.err.compare(0, c.err.size() - 1, c.err, 0, c.err.size() - 1), 0) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
  } else {
    EXPECT_EQ(r.err, c.err);
  }
  std::vector<uint8_t> expected = r.before;
  if (c.written != nullptr) {
    store_in_entry(expected, r.target, 17, bgra_block(*c.written));
  }
  EXPECT_TRUE(r.after == expected) << (c.written ? "block not written exactly" : "archive changed");
}

std::vector<uint8_t> with(std::vector<uint8_t> png, void (*damage)(std::vector<uint8_t>&)) {
  damage(png);
  return png;
}

template <typename Change>
InsertCase changed(InsertCase c, Change change) {
  change(c);
  return c;
}

uint32_t block_size(const PngPicture& p) { return p.width * p.height * 4; }

TEST(InsertImage, EveryOutcomeWritesExactlyWhatItShould) {
  const PngPicture rgba8 = make_picture(9, 7, 6, 8);
  const PngPicture rgba16 = make_picture(9, 7, 6, 16);
  PngPicture interlaced = rgba8;
  interlaced.interlaced = true;
  PngPicture text = rgba8;
  text.with_text = true;
  PngPicture palette_trns = make_picture(9, 7, 3);
  palette_trns.with_trns = true;
  PngPicture largest = make_picture(4096, 4096);
  largest.compression_level = 1;
  const std::vector<uint8_t> good = encode_png(rgba8);
  const uint32_t fits = 17 + block_size(rgba8);
  ASSERT_EQ(bgra_block(rgba16), bgra_block(rgba8));

  std::vector<uint8_t> after_iend = good;
  after_iend.insert(after_iend.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
  std::vector<uint8_t> cut_in_idat = good;
  ChunkPlace idat;
  ASSERT_TRUE(find_chunk(good, "IDAT", &idat));
  cut_in_idat.resize(idat.start + 8 + idat.length / 2);
  // Comments of 9 MiB, past the floor of what libpng may allocate: one plain,
  // one whose text starts with another picture's IDAT and IEND chunks, which
  // a reader that lost its place in the file would decode instead.
  const size_t big_text = size_t{9} << 20;
  std::vector<uint8_t> big_comment = good;
  insert_chunk_before(big_comment, "IDAT", "tEXt", "Comment" + std::string(1, '\0') +
                                                      std::string(big_text, 'c'));
  std::vector<uint8_t> hidden_picture = encode_png(make_picture(9, 7, 6, 8, 5));
  ChunkPlace hidden_idat, hidden_iend;
  ASSERT_TRUE(find_chunk(hidden_picture, "IDAT", &hidden_idat));
  ASSERT_TRUE(find_chunk(hidden_picture, "IEND", &hidden_iend));
  std::string hidden(hidden_picture.begin() + hidden_idat.start,
                     hidden_picture.begin() + hidden_iend.start + 12);
  hidden.resize(big_text, 'h');
  std::vector<uint8_t> hiding_comment = good;
  insert_chunk_before(hiding_comment, "IDAT", "tEXt", hidden);
  const std::string text_file = "weather name 000\n";
  const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};

  auto ok = [&](const char* what, std::vector<uint8_t> source, const PngPicture* picture,
                uint32_t slack) {
    InsertCase c;
    c.what = what;
    c.source = std::move(source);
    c.entry_size = 17 + block_size(*picture) + slack;
    c.line = "OK\n";
    c.written = picture;
    return c;
  };
  auto refused = [&](const char* what, std::vector<uint8_t> source, const char* line,
                     const char* err = "") {
    InsertCase c;
    c.what = what;
    c.source = std::move(source);
    c.entry_size = fits;
    c.line = line;
    c.err = err;
    return c;
  };

  std::vector<InsertCase> cases{
      ok("8-bit RGBA filling the entry", good, &rgba8, 0),
      ok("8-bit RGBA in a larger entry", good, &rgba8, 23),
      ok("16-bit RGBA keeps the high bytes", encode_png(rgba16), &rgba16, 5),
      ok("interlaced", encode_png(interlaced), &rgba8, 0),
      ok("damaged CRC in a text chunk", with(encode_png(text), [](std::vector<uint8_t>& p) {
           break_chunk_crc(p, "tEXt");
         }), &rgba8, 0),
      ok("bytes after IEND", after_iend, &rgba8, 0),
      ok("4096 x 4096, the largest source", encode_png(largest), &largest, 0),
      ok("9 MiB comment", big_comment, &rgba8, 0),
      ok("9 MiB comment holding another picture's chunks", hiding_comment, &rgba8, 0),
      // libpng reads past unknown ancillary chunks ahead of IHDR (found by fuzzing).
      ok("unknown chunks before IHDR", with(good, [](std::vector<uint8_t>& p) {
           insert_first_chunk(p, "iPLt", std::string(12, 'x'));
           insert_first_chunk(p, "info", std::string(13, '\0'));
         }), &rgba8, 0),

      changed(refused("target not in the index", good, "not found in datfile\n"),
              [](InsertCase& c) { c.lookup = "data/infoeffect/weatherName001.cv2"; }),
      refused("empty source", {}, "read fail? 1\n"),
      refused("source shorter than a signature",
              std::vector<uint8_t>(good.begin(), good.begin() + 7), "read fail? 1\n"),
      refused("text file", std::vector<uint8_t>(text_file.begin(), text_file.end()), "read fail? 1\n"),
      refused("JPEG", jpeg, "read fail? 1\n"),
      refused("RGB", encode_png(make_picture(9, 7, 2)), "read fail? 5\n"),
      refused("palette", encode_png(make_picture(9, 7, 3)), "read fail? 5\n"),
      refused("palette with tRNS", encode_png(palette_trns), "read fail? 5\n"),
      refused("grey", encode_png(make_picture(9, 7, 0)), "read fail? 5\n"),
      refused("grey 16-bit", encode_png(make_picture(9, 7, 0, 16)), "read fail? 5\n"),
      refused("grey with alpha", encode_png(make_picture(9, 7, 4)), "read fail? 5\n"),
      refused("cut inside the image data", cut_in_idat, "read fail? 4\n",
              "libpng error: Read error.\n"),
      refused("no IEND", with(good, [](std::vector<uint8_t>& p) { remove_chunk(p, "IEND"); }),
              "read fail? 4\n", "libpng error: Read error.\n"),
      refused("damaged IDAT CRC", with(good, [](std::vector<uint8_t>& p) { break_chunk_crc(p, "IDAT"); }),
              "read fail? 4\n", "libpng error: IDAT: CRC error\n"),
      refused("damaged IHDR CRC", with(good, [](std::vector<uint8_t>& p) { break_chunk_crc(p, "IHDR"); }),
              "read fail? 4\n", "libpng error: IHDR: CRC error\n"),
      refused("4097 pixels wide", encode_png(make_picture(4097, 1)), "read fail? 4\n", "libpng error: *"),
      refused("4097 pixels high", encode_png(make_picture(1, 4097)), "read fail? 4\n", "libpng error: *"),
      changed(refused("entry one byte short", good, "image too large for entry\n"),
              [&](InsertCase& c) { c.entry_size = fits - 1; }),
      changed(refused("entry shorter than its header", good, "image too large for entry\n"),
              [](InsertCase& c) { c.entry_size = 16; }),
      changed(refused("entry starting inside the file list", good, "bad entry in datfile\n"),
              [](InsertCase& c) { c.damage = EntryDamage::StartsInsideList; }),
      changed(refused("entry ending past the archive", good, "bad entry in datfile\n"),
              [](InsertCase& c) { c.damage = EntryDamage::EndsPastArchive; }),
      changed(refused("update stream that cannot write", good, "write fail\n"),
              [](InsertCase& c) { c.read_only_stream = true; }),
      changed(refused("missing source", {}, "input file '{source}' not found\n"),
              [](InsertCase& c) { c.source_missing = true; }),
  };
  for (const InsertCase& c : cases) check_insert(c);
}

}  // namespace
