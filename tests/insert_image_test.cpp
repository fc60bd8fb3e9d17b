/*
 * Makes PNG sources and small archives, puts them through the decoder and insert_image, and checks
 * the printed line, the error text and the archive's bytes. An InsertCase describes one insertion:
 * run_insert lays out the archive, runs it and collects the output, and check_insert compares that
 * with the case. Sources supplies sound and damaged variants of one small picture. Further tests
 * call the decoder directly, to show that reused memory carries nothing over and that a refused
 * source is named, and print the text of each outcome. The captures of stdout and stderr are
 * process-wide, so one must be ended before the next of its kind starts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "patch/insert_image.h"
#include "support/archive_writer.h"
#include "support/files.h"
#include "support/png_writer.h"
#include "support/stdout_redirect.h"

namespace {

// The middle entry of the archives built here and the name looked up by default; a case that must
// miss it changes lookup.
const char* const TARGET = "data/infoeffect/weatherName000.cv2";

// The decoding and writing alone: every decoded block is to be written.
const BlockDecision WRITE_EVERY_BLOCK{
    [](void*, const uint8_t*, uint32_t) { return BlockVerdict::Write; },
    [](void*, bool) {}, nullptr};

// Says which number in the target's list record is falsified, its offset or its size. The entries'
// own bytes stay as they were built.
enum class EntryDamage { None, StartsInsideList, EndsPastArchive };

// One insertion and what it must leave behind. entry_size counts the whole target entry, including
// the 17 bytes ahead of the pixel block. With written left null the archive must stay the same
// byte for byte. The picture written points to is not owned and must outlive the case.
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

// before holds the archive as it went to disk, with any damage to the list already in it. When
// ready is false the insertion did not run, and line, err and after are empty.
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
  // The filler must be at least entry_size bytes long, as that many are copied. It gives the entry
  // old contents, so a change to its first 17 bytes or to the room after the block shows in the
  // comparison.
  std::copy(filler.begin(), filler.begin() + c.entry_size, target_data.begin());
  BuiltArchive archive = build_archive({{"data/infoeffect/before.cv2", cv2_entry_data(30, 1)},
                                        {TARGET, target_data},
                                        {"data/infoeffect/after.cv2", cv2_entry_data(40, 2)}});
  result.target = archive.records[1];
  if (c.damage != EntryDamage::None) {
    std::vector<ListRecord> records = archive.records;
    if (c.damage == EntryDamage::StartsInsideList) records[1].offset = 10;
    // One byte more than the archive has left: in an archive of 1000 bytes with the entry at 600,
    // the size becomes 401 and the end 1001.
    if (c.damage == EntryDamage::EndsPastArchive)
      records[1].size = uint32_t(archive.bytes.size() - records[1].offset + 1);
    std::vector<uint8_t> list = encode_file_list(records);
    std::vector<uint8_t> head = archive_head(3, uint32_t(list.size()), list);
    // The new head is laid over the old one in place. This relies on the list keeping its length,
    // as the records keep their names and just one number differs; a longer list would run into
    // the first entry.
    std::copy(head.begin(), head.end(), archive.bytes.begin());
    result.target = records[1];
  }
  result.before = archive.bytes;
  std::string archive_path = folder / "rm384a.dat";
  write_file(archive_path, archive.bytes);
  result.source_path = folder / "weather/source.png";
  if (!c.source_missing) write_file(result.source_path, c.source);

  std::unique_ptr<ArchiveIndex> index = load_archive_index(archive_path.c_str());
  // "r+b" updates the file without emptying it. "rb" opens the same file but makes each write
  // fail, which is how the write failure is brought about.
  FILE* stream = std::fopen(archive_path.c_str(), c.read_only_stream ? "rb" : "r+b");
  result.ready = index != nullptr && stream != nullptr;
  // One of the two may have succeeded alone, so the stream is closed if it did open. This return
  // comes before the captures start, so none is left running.
  if (!result.ready) {
    if (stream != nullptr) std::fclose(stream);
    return result;
  }
  // The captures start after the index is loaded, so line and err hold just what the lookup and
  // the insertion print.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  TargetEntry target = find_target_entry(*index, archive.bytes.size(), c.lookup.c_str());
  DecodedPixels pixels;
  insert_image(stream, result.source_path.c_str(), c.lookup.c_str(), target, &pixels,
               WRITE_EVERY_BLOCK);
  result.line = testing::internal::GetCapturedStdout();
  result.err = testing::internal::GetCapturedStderr();
  // Closing flushes what the stream still buffers, so it must come before the file is read back.
  std::fclose(stream);
  result.after = read_file(archive_path);
  return result;
}

// The expected archive is the one from before the run with, if a picture is to land, its block
// laid 17 bytes into the target. A write that strays into the entry's first bytes, the room after
// the block or a neighbour therefore fails the last comparison.
void check_insert(const InsertCase& c) {
  SCOPED_TRACE(c.what);
  InsertResult r = run_insert(c);
  ASSERT_TRUE(r.ready) << "the generated archive did not load or open";
  std::string line = c.line;
  // The source lies in a temporary folder, so its path is known only after the run. The 8 below is
  // the length of "{source}".
  size_t at = line.find("{source}");
  if (at != std::string::npos) line.replace(at, 8, r.source_path);
  EXPECT_EQ(r.line, "  " + c.lookup + " ... " + line);
  if (!c.err.empty() && c.err.back() == '*') {
    // Compares without the asterisk: for "libpng error: *" that is the first 14 characters.
    EXPECT_EQ(r.err.compare(0, c.err.size() - 1, c.err, 0, c.err.size() - 1), 0) << r.err;
    // The first newline must also be the last character. Text without a newline fails, as find
    // then gives npos; empty text, whose size less one is npos as well, is caught by the prefix
    // check above.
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

// Takes the bytes by value, so many cases can damage the same good picture without spoiling it for
// each other. damage is a plain function pointer, so a lambda given here cannot capture.
std::vector<uint8_t> with(std::vector<uint8_t> png, void (*damage)(std::vector<uint8_t>&)) {
  damage(png);
  return png;
}

// A template, unlike with, because a change may need to capture: the case of an entry one byte
// short reads s.fits.
template <typename Change>
InsertCase changed(InsertCase c, Change change) {
  change(c);
  return c;
}

// Four bytes a pixel, so 9 by 7 gives 252.
uint32_t block_size(const PngPicture& p) { return p.width * p.height * 4; }

// The sources the tables below are made of.
struct Sources {
  // The third argument is the PNG colour type, 6 being RGBA, and the fourth the bit depth. good
  // and fits are made from rgba8, so they must stay below it.
  const PngPicture rgba8 = make_picture(9, 7, 6, 8);
  const PngPicture rgba16 = make_picture(9, 7, 6, 16);
  const std::vector<uint8_t> good = encode_png(rgba8);
  // The smallest entry that takes the picture, 17 + 252 = 269 bytes; the case with 268 is refused.
  const uint32_t fits = 17 + block_size(rgba8);

  // Interlacing changes the order of the pixels in the file and not the pixels, so the result is
  // compared with rgba8 itself.
  PngPicture interlaced() const {
    PngPicture picture = rgba8;
    picture.interlaced = true;
    return picture;
  }
  // A text chunk is ancillary, so its wrong CRC must not stop the decode, while the same damage to
  // IHDR or IDAT does.
  std::vector<uint8_t> with_broken_text_crc() const {
    PngPicture text = rgba8;
    text.with_text = true;
    return with(encode_png(text), [](std::vector<uint8_t>& p) { break_chunk_crc(p, "tEXt"); });
  }
  std::vector<uint8_t> with_bytes_after_iend() const {
    std::vector<uint8_t> source = good;
    source.insert(source.end(), {'j', 'u', 'n', 'k', 0, 0, 0, 0});
    return source;
  }
  std::vector<uint8_t> cut_inside_idat() const {
    ChunkPlace idat;
    // EXPECT_TRUE and not ASSERT_TRUE, because the latter returns without a value and so does not
    // compile in a function that gives one.
    EXPECT_TRUE(find_chunk(good, "IDAT", &idat));
    // A chunk is a length and a type of four bytes each, the data, and a CRC of four bytes, so the
    // data starts at start + 8. Half of it is kept, and the source ends while libpng still needs
    // bytes.
    return std::vector<uint8_t>(good.begin(), good.begin() + idat.start + 8 + idat.length / 2);
  }
  // The zlib stream's own checksum of the inflated rows wrong, every chunk's
  // CRC-32 right, its last `apart` bytes in an IDAT chunk of their own.
  // libpng checks it when it meets it while it reads the rows; met only
  // after them, in a later chunk, it merely warns.
  std::vector<uint8_t> with_wrong_zlib_checksum(size_t apart) const {
    ChunkPlace idat;
    EXPECT_TRUE(find_chunk(good, "IDAT", &idat));
    std::string data(good.begin() + idat.start + 8, good.begin() + idat.start + 8 + idat.length);
    data.back() = static_cast<char>(data.back() ^ 0x5A);  // the Adler-32's last byte
    std::vector<uint8_t> source(good.begin(), good.begin() + idat.start);
    // With apart at 4 the whole Adler-32 goes into the second chunk. With 0 the second part is
    // empty and is skipped, which leaves a single IDAT chunk.
    for (const std::string& part : {data.substr(0, data.size() - apart), data.substr(data.size() - apart)}) {
      if (part.empty()) continue;
      std::vector<uint8_t> chunk = make_chunk("IDAT", part);
      source.insert(source.end(), chunk.begin(), chunk.end());
    }
    // Goes on after the old IDAT chunk, whose length, type and CRC make up the 12 bytes besides
    // its data. This relies on good holding its whole zlib stream in that one chunk.
    source.insert(source.end(), good.begin() + idat.start + 12 + idat.length, good.end());
    return source;
  }
  // Comments of 9 MiB, past the floor of what libpng may allocate: one plain,
  // one whose text starts with another picture's IDAT and IEND chunks, which
  // a reader that lost its place in the file would decode instead.
  static constexpr size_t BIG_TEXT = size_t{9} << 20;
  std::vector<uint8_t> with_big_comment() const {
    std::vector<uint8_t> source = good;
    // A tEXt chunk holds a keyword, a zero byte and the text. The zero is added as a string of its
    // own, because one made from a plain literal would end at it.
    insert_chunk_before(source, "IDAT", "tEXt",
                        "Comment" + std::string(1, '\0') + std::string(BIG_TEXT, 'c'));
    return source;
  }
  std::vector<uint8_t> hiding_another_picture() const {
    // It has the size and colour type of rgba8, so its rows would decode under this header without
    // an error, and just the comparison of pixels could tell.
    std::vector<uint8_t> other = encode_png(make_picture(9, 7, 6, 8, 5));
    ChunkPlace idat, iend;
    EXPECT_TRUE(find_chunk(other, "IDAT", &idat));
    EXPECT_TRUE(find_chunk(other, "IEND", &iend));
    // Runs from the start of IDAT to the end of IEND, a chunk without data and so 12 bytes long.
    std::string hidden(other.begin() + idat.start, other.begin() + iend.start + 12);
    // Padding at the end keeps the hidden chunks at the very start of the comment's data.
    hidden.resize(BIG_TEXT, 'h');
    std::vector<uint8_t> source = good;
    insert_chunk_before(source, "IDAT", "tEXt", hidden);
    return source;
  }
  // libpng reads past unknown ancillary chunks ahead of IHDR (found by fuzzing).
  std::vector<uint8_t> with_chunks_before_ihdr() const {
    return with(good, [](std::vector<uint8_t>& p) {
      // The lower-case first letter of both types marks them as ancillary; an unknown critical
      // chunk would be an error.
      insert_first_chunk(p, "iPLt", std::string(12, 'x'));
      insert_first_chunk(p, "info", std::string(13, '\0'));
    });
  }
  // As many zTXt chunks as libpng handles, and more, each inflating to
  // 7.9 MB of zeros: 7.7 MB of source.
  std::vector<uint8_t> with_many_compressed_texts() const {
    // The length 9 is given because the literal holds zero bytes: seven for the keyword, one that
    // ends it and one for the compression method, 0 being deflate.
    std::vector<uint8_t> chunk =
        make_chunk("zTXt", std::string("Comment\0\0", 9) + zlib_stream("", '\0', 7900000));
    ChunkPlace idat;
    EXPECT_TRUE(find_chunk(good, "IDAT", &idat));
    std::vector<uint8_t> source(good.begin(), good.begin() + idat.start);
    // A reader that inflated each of them would go through 7.9 GB in all.
    for (int n = 0; n < 1000; ++n) source.insert(source.end(), chunk.begin(), chunk.end());
    source.insert(source.end(), good.begin() + idat.start, good.end());
    return source;
  }
  // before names the chunk that the new one goes in front of; null puts it first, ahead of IHDR.
  std::vector<uint8_t> with_text_chunk(const char* type, const std::string& data, const char* before) const {
    std::vector<uint8_t> source = good;
    if (before == nullptr) insert_first_chunk(source, type, data);
    else insert_chunk_before(source, before, type, data);
    return source;
  }
  PngPicture palette_with_trns() const {
    PngPicture picture = make_picture(9, 7, 3);
    picture.with_trns = true;
    return picture;
  }
};

// Sizes the entry for the picture with slack bytes to spare; at 0 the block ends on the entry's
// last byte. The case keeps the pointer as given, so the picture must live until the case is
// checked.
InsertCase written(const char* what, std::vector<uint8_t> source, const PngPicture* picture,
                   uint32_t slack) {
  InsertCase c;
  c.what = what;
  c.source = std::move(source);
  c.entry_size = 17 + block_size(*picture) + slack;
  c.line = "OK\n";
  c.written = picture;
  return c;
}

// The entry just fits the good picture, so a refusal is due to the source unless changed alters
// the rest of the case. An empty err asks for no error output at all.
InsertCase refused(const Sources& s, const char* what, std::vector<uint8_t> source,
                   const char* line, const char* err = "") {
  InsertCase c;
  c.what = what;
  c.source = std::move(source);
  c.entry_size = s.fits;
  c.line = line;
  c.err = err;
  return c;
}

TEST(InsertImage, SourcesThatAreWritten) {
  const Sources s;
  // Checks the test's own data first: both depths describe the same block, so the 16-bit case
  // below does show that the high bytes are kept.
  ASSERT_EQ(bgra_block(s.rgba16), bgra_block(s.rgba8));
  PngPicture largest = make_banded_picture(4096, 4096);
  // Level 1 is zlib's fastest, and this picture has 64 MiB of pixels to compress.
  largest.compression_level = 1;
  const std::vector<InsertCase> cases{
      written("8-bit RGBA filling the entry", s.good, &s.rgba8, 0),
      written("8-bit RGBA in a larger entry", s.good, &s.rgba8, 23),
      written("16-bit RGBA keeps the high bytes", encode_png(s.rgba16), &s.rgba16, 5),
      written("interlaced", encode_png(s.interlaced()), &s.rgba8, 0),
      written("damaged CRC in a text chunk", s.with_broken_text_crc(), &s.rgba8, 0),
      written("bytes after IEND", s.with_bytes_after_iend(), &s.rgba8, 0),
      written("zlib checksum wrong, alone in a later IDAT chunk", s.with_wrong_zlib_checksum(4),
              &s.rgba8, 0),
      written("4096 x 4096, the largest source", encode_png(largest), &largest, 0),
      written("9 MiB comment", s.with_big_comment(), &s.rgba8, 0),
      written("9 MiB comment holding another picture's chunks", s.hiding_another_picture(),
              &s.rgba8, 0),
      written("unknown chunks before IHDR", s.with_chunks_before_ihdr(), &s.rgba8, 0),
      written("1,000 zTXt chunks, each 7.9 MB inflated", s.with_many_compressed_texts(), &s.rgba8, 0),
      written("damaged CRC in a zTXt chunk",
              with(s.with_text_chunk("zTXt", std::string("Comment\0\0", 9) + zlib_stream("text"), "IDAT"),
                   [](std::vector<uint8_t>& p) { break_chunk_crc(p, "zTXt"); }),
              &s.rgba8, 0),
  };
  for (const InsertCase& c : cases) check_insert(c);
}

TEST(InsertImage, SourcesThatAreRefused) {
  const Sources s;
  const std::string text_file = "weather name 000\n";
  const std::vector<uint8_t> jpeg{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0};
  const std::vector<uint8_t>& good = s.good;
  // The number after "read fail?" tells the stage: 1 for a source without the PNG signature, 4 for
  // one that libpng gave up on, 5 for a sound PNG that is not RGBA. A palette with tRNS counts
  // among the last, although it carries transparency. Where no libpng message is given, the case
  // also demands that stderr stays empty.
  const std::vector<InsertCase> cases{
      changed(refused(s, "target not in the index", good, "not found in datfile\n"),
              [](InsertCase& c) { c.lookup = "data/infoeffect/weatherName001.cv2"; }),
      refused(s, "empty source", {}, "read fail? 1\n"),
      refused(s, "source shorter than a signature",
              std::vector<uint8_t>(good.begin(), good.begin() + 7), "read fail? 1\n"),
      refused(s, "text file", std::vector<uint8_t>(text_file.begin(), text_file.end()),
              "read fail? 1\n"),
      refused(s, "JPEG", jpeg, "read fail? 1\n"),
      refused(s, "RGB", encode_png(make_picture(9, 7, 2)), "read fail? 5\n"),
      refused(s, "palette", encode_png(make_picture(9, 7, 3)), "read fail? 5\n"),
      refused(s, "palette with tRNS", encode_png(s.palette_with_trns()), "read fail? 5\n"),
      refused(s, "grey", encode_png(make_picture(9, 7, 0)), "read fail? 5\n"),
      refused(s, "grey 16-bit", encode_png(make_picture(9, 7, 0, 16)), "read fail? 5\n"),
      refused(s, "grey with alpha", encode_png(make_picture(9, 7, 4)), "read fail? 5\n"),
      refused(s, "cut inside the image data", s.cut_inside_idat(), "read fail? 4\n",
              "libpng error: Read error.\n"),
      refused(s, "no IEND", with(good, [](std::vector<uint8_t>& p) { remove_chunk(p, "IEND"); }),
              "read fail? 4\n", "libpng error: Read error.\n"),
      refused(s, "tEXt before IHDR", s.with_text_chunk("tEXt", std::string("Comment\0text", 12), nullptr),
              "read fail? 4\n", "libpng error: tEXt: missing IHDR\n"),
      refused(s, "zTXt before IHDR",
              s.with_text_chunk("zTXt", std::string("Comment\0\0", 9) + zlib_stream("text"), nullptr),
              "read fail? 4\n", "libpng error: zTXt: missing IHDR\n"),
      refused(s, "tEXt of no length", s.with_text_chunk("tEXt", "", "IDAT"), "read fail? 4\n",
              "libpng error: Read error.\n"),
      refused(s, "damaged IDAT CRC",
              with(good, [](std::vector<uint8_t>& p) { break_chunk_crc(p, "IDAT"); }),
              "read fail? 4\n", "libpng error: IDAT: CRC error\n"),
      refused(s, "zlib checksum wrong in the one IDAT chunk, chunk CRC right",
              s.with_wrong_zlib_checksum(0), "read fail? 4\n",
              "libpng error: IDAT: incorrect data check\n"),
      refused(s, "damaged IHDR CRC",
              with(good, [](std::vector<uint8_t>& p) { break_chunk_crc(p, "IHDR"); }),
              "read fail? 4\n", "libpng error: IHDR: CRC error\n"),
      refused(s, "4097 pixels wide", encode_png(make_picture(4097, 1)), "read fail? 4\n",
              "libpng error: *"),
      refused(s, "4097 pixels high", encode_png(make_picture(1, 4097)), "read fail? 4\n",
              "libpng error: *"),
      changed(refused(s, "entry one byte short", good, "image too large for entry\n"),
              [&](InsertCase& c) { c.entry_size = s.fits - 1; }),
      changed(refused(s, "entry shorter than its header", good, "image too large for entry\n"),
              [](InsertCase& c) { c.entry_size = 16; }),
      changed(refused(s, "entry starting inside the file list", good, "bad entry in datfile\n"),
              [](InsertCase& c) { c.damage = EntryDamage::StartsInsideList; }),
      changed(refused(s, "entry ending past the archive", good, "bad entry in datfile\n"),
              [](InsertCase& c) { c.damage = EntryDamage::EndsPastArchive; }),
      changed(refused(s, "update stream that cannot write", good, "write fail\n"),
              [](InsertCase& c) { c.read_only_stream = true; }),
      changed(refused(s, "missing source", {}, "input file '{source}' not found\n"),
              [](InsertCase& c) { c.source_missing = true; }),
  };
  for (const InsertCase& c : cases) check_insert(c);
}

}  // namespace

namespace {

// Every input that once found a fault, with the line and libpng message it
// must give now.
TEST(InsertImage, KeptFuzzFindings) {
  // The messages name the whole file as the limit: a chunk that claims more than that must be
  // refused for its claim, and not later for running out of bytes, which would give "Read error."
  const struct {
    const char* file;
    const char* line;
    const char* err;
  } cases[] = {
      {"chunks-before-ihdr.png", "OK\n", ""},
      {"splt-claims-2gib.png", "read fail? 4\n", "libpng error: sPLT: larger than the whole file\n"},
      {"text-claims-2gib.png", "read fail? 4\n", "libpng error: tEXt: larger than the whole file\n"},
      {"ztxt-claims-more-than-the-file.png", "read fail? 4\n",
       "libpng error: zTXt: larger than the whole file\n"},
  };
  for (const auto& c : cases) {
    InsertCase insert;
    insert.what = c.file;
    insert.source = read_file(std::string(FUZZ_REGRESSIONS) + "/png/" + c.file);
    // Stops at an empty source with the file's name, where otherwise just the printed texts would
    // differ.
    ASSERT_FALSE(insert.source.empty()) << c.file;
    // Room for 64 by 64 pixels, 17 + 16384 = 16401 bytes.
    insert.entry_size = 17 + 64 * 64 * 4;
    insert.line = c.line;
    insert.err = c.err;
    // What is written, when it is, is checked by the fuzz target's oracle.
    InsertResult result = run_insert(insert);
    // check_insert would not serve here: with written null it demands an unchanged archive, and
    // the first file is written. If the setup failed, the line is empty and this comparison fails.
    EXPECT_EQ(result.line, "  " + insert.lookup + " ... " + c.line) << c.file;
    EXPECT_EQ(result.err, c.err) << c.file;
  }
}

}  // namespace

namespace {

// A run decodes every source into the same memory: what each decode gives
// must not depend on what came before it.
TEST(DecodePngFile, OneBufferServesSourcesOfEverySize) {
  TempFolder folder;
  const PngPicture large = make_picture(300, 200, 6, 8, 4);
  const PngPicture small = make_picture(20, 10, 6, 8, 5);
  write_file(folder / "large.png", encode_png(large));
  write_file(folder / "small.png", encode_png(small));
  std::vector<uint8_t> damaged = encode_png(small);
  // Half the file still has its signature, so the failure comes from libpng and not from the check
  // for a PNG.
  damaged.resize(damaged.size() / 2);
  write_file(folder / "damaged.png", damaged);
  // The order matters. A small picture after a large one shows that no old size or pixels remain,
  // each failure comes after a success whose result it must clear, and the last two steps show
  // that the memory still serves after a failed decode.
  const struct {
    const char* file;
    PngDecodeResult result;
    const PngPicture* picture;  // the block it gives, when decoded
  } sequence[] = {
      {"large.png", PngDecodeResult::Decoded, &large},
      {"small.png", PngDecodeResult::Decoded, &small},
      {"missing.png", PngDecodeResult::SourceMissing, nullptr},
      {"damaged.png", PngDecodeResult::LibpngError, nullptr},
      {"large.png", PngDecodeResult::Decoded, &large},
      {"small.png", PngDecodeResult::Decoded, &small},
  };
  DecodedPixels pixels;
  testing::internal::CaptureStderr();  // libpng's line for the damaged one
  for (const auto& step : sequence) {
    SCOPED_TRACE(step.file);
    EXPECT_EQ(decode_png_file((folder / step.file).c_str(), 1u << 30, &pixels), step.result);
    if (step.picture == nullptr) {
      // Width 0 marks the pixels as not to be used, even though an earlier decode filled them.
      EXPECT_EQ(pixels.width, 0u);
      continue;
    }
    ASSERT_EQ(pixels.width, step.picture->width);
    ASSERT_EQ(pixels.height, step.picture->height);
    std::vector<uint8_t> block = bgra_block(*step.picture);
    // Compares just the length of this picture's block, as the memory may be larger after a bigger
    // one.
    EXPECT_TRUE(std::equal(block.begin(), block.end(), pixels.bgra.get()));
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace

namespace {

// Takes a string and not a bare pointer, so bytes after a zero are kept when the caller builds the
// string with its length, as the GIF, BMP and WebP cases do.
std::vector<uint8_t> bytes_of(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A refused source is named from the bytes the decode read anyway: the first
// eight of one that is no PNG, the header of one that is not RGBA. What came
// before (a palette source first) never shows in what a later one is.
TEST(DecodePngFile, NamesWhatARefusedSourceIs) {
  TempFolder folder;
  PngPicture palette_trns = make_picture(13, 5, 3);
  palette_trns.with_trns = true;
  std::vector<uint8_t> good = encode_png(make_picture(4, 4));
  std::vector<uint8_t> crlf = good;  // a transfer in text mode made "\r\n" of "\n"
  // The signature is eight bytes and ends in a line feed at index 7. With the carriage return put
  // before it, the first seven bytes still match and the eighth does not.
  crlf.insert(crlf.begin() + 7, '\r');
  // A width and height are expected just where the header was read and the picture refused for its
  // channels; the other cases have 0. No two of those sizes are the same, so one left over from an
  // earlier case would show.
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;  // none: a folder of that name
    bool folder;
    PngDecodeResult result;
    SourceKind kind;
    uint32_t width, height;
  } cases[] = {
      {"palette", encode_png(make_picture(24, 8, 3)), false, PngDecodeResult::NotFourChannels,
       SourceKind::Palette, 24, 8},
      {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}, false,
       PngDecodeResult::NotPng, SourceKind::Jpeg, 0, 0},
      {"GIF87a", bytes_of(std::string("GIF87a\x18\0\x08\0", 10)), false, PngDecodeResult::NotPng,
       SourceKind::Gif, 0, 0},
      {"GIF89a", bytes_of(std::string("GIF89a\x18\0\x08\0", 10)), false, PngDecodeResult::NotPng,
       SourceKind::Gif, 0, 0},
      {"BMP", bytes_of(std::string("BM\x36\x03\0\0\0\0\0\0", 10)), false, PngDecodeResult::NotPng,
       SourceKind::Bmp, 0, 0},
      {"WebP", bytes_of(std::string("RIFF\x24\0\0\0WEBPVP8 ", 16)), false, PngDecodeResult::NotPng,
       SourceKind::Riff, 0, 0},
      {"empty", {}, false, PngDecodeResult::NotPng, SourceKind::Empty, 0, 0},
      {"text", bytes_of("weather name 000\r\n\tsecond line\n"), false, PngDecodeResult::NotPng,
       SourceKind::Text, 0, 0},
      {"short text", bytes_of("BMW\n"), false, PngDecodeResult::NotPng, SourceKind::Text, 0, 0},
      {"PNG cut inside its signature", std::vector<uint8_t>(good.begin(), good.begin() + 7), false,
       PngDecodeResult::NotPng, SourceKind::CutShortPng, 0, 0},
      {"three bytes of something", {0x00, 0x01, 0x02}, false, PngDecodeResult::NotPng,
       SourceKind::TooShort, 0, 0},
      {"PNG copied as text", crlf, false, PngDecodeResult::NotPng,
       SourceKind::DamagedPngSignature, 0, 0},
      {"other data", {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03}, false,
       PngDecodeResult::NotPng, SourceKind::OtherData, 0, 0},
#if defined(_WIN32)
      // Windows refuses to open a folder as a file: named without being read.
      {"folder", {}, true, PngDecodeResult::NotAFile, SourceKind::Folder, 0, 0},
#else
      {"folder", {}, true, PngDecodeResult::NotPng, SourceKind::Folder, 0, 0},
#endif
      {"palette with tRNS", encode_png(palette_trns), false, PngDecodeResult::NotFourChannels,
       SourceKind::PaletteWithTransparency, 13, 5},
      {"grey", encode_png(make_picture(9, 7, 0)), false, PngDecodeResult::NotFourChannels,
       SourceKind::Grey, 9, 7},
      {"grey 16-bit", encode_png(make_picture(10, 3, 0, 16)), false,
       PngDecodeResult::NotFourChannels, SourceKind::Grey, 10, 3},
      {"grey with alpha", encode_png(make_picture(11, 3, 4)), false,
       PngDecodeResult::NotFourChannels, SourceKind::GreyWithAlpha, 11, 3},
      {"RGB", encode_png(make_picture(17, 6, 2)), false, PngDecodeResult::NotFourChannels,
       SourceKind::Rgb, 17, 6},
      {"RGBA", good, false, PngDecodeResult::Decoded, SourceKind::Unknown, 0, 0},
      {"damaged RGBA", std::vector<uint8_t>(good.begin(), good.begin() + 40), false,
       PngDecodeResult::LibpngError, SourceKind::Unknown, 0, 0},
  };
  DecodedPixels pixels;
  testing::internal::CaptureStderr();  // libpng's line for the damaged one
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = folder / "source.png";
    // The same path is a file in one case and a folder in another. remove_all takes away either,
    // and does nothing the first time round, when neither is there.
    std::filesystem::remove_all(path);
    if (c.folder) std::filesystem::create_directory(path);
    else write_file(path, c.bytes);
    EXPECT_EQ(decode_png_file(path.c_str(), 1u << 30, &pixels), c.result);
    // Checked after a successful decode as well: the kind must then be Unknown and the size 0, so
    // what the case before was refused for has to be cleared.
    EXPECT_EQ(pixels.refused.kind, c.kind);
    EXPECT_EQ(pixels.refused.width, c.width);
    EXPECT_EQ(pixels.refused.height, c.height);
    // A refused source's size is no decoded picture's.
    if (c.result != PngDecodeResult::Decoded) {
      EXPECT_EQ(pixels.width, 0u);
    }
  }
  testing::internal::GetCapturedStderr();
}

}  // namespace

namespace {

// Every outcome's text, as a target's line ends with it: the plain run's
// texts byte for byte, and the ones of this program's own outcomes.
TEST(InsertOutcomeText, EveryOutcomePrintsItsOwnText) {
  // A missing source, an unreadable one and one that is not a file share one text, so the printed
  // line cannot tell them apart. None of the texts ends in a newline; that is left to the caller.
  const struct {
    InsertOutcome outcome;
    const char* text;
  } cases[] = {
      {InsertOutcome::Written, "OK"},
      {InsertOutcome::NotInIndex, "not found in datfile"},
      {InsertOutcome::EntryOutsideData, "bad entry in datfile"},
      {InsertOutcome::SourceMissing, "input file 'weather/weatherName004.png' not found"},
      {InsertOutcome::SourceUnreadable, "input file 'weather/weatherName004.png' not found"},
      {InsertOutcome::SourceNotAFile, "input file 'weather/weatherName004.png' not found"},
      {InsertOutcome::NotPng, "read fail? 1"},
      {InsertOutcome::NoReadStruct, "read fail? 2"},
      {InsertOutcome::NoInfoStruct, "read fail? 3"},
      {InsertOutcome::DecodeFailed, "read fail? 4"},
      {InsertOutcome::NotRgba, "read fail? 5"},
      {InsertOutcome::TooLargeForEntry, "image too large for entry"},
      {InsertOutcome::NoStorage, "out of memory"},
      {InsertOutcome::WriteFailed, "write fail"},
      {InsertOutcome::OriginalNotSaved, "could not save the original"},
  };
  TempFolder capture;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A copy that is not const, because its address is passed on as a plain void pointer. The
    // lambda captures nothing and gets the outcome through context.
    InsertOutcome outcome = c.outcome;
    std::string printed = capture_stdout(
        [](void* context) {
          print_outcome_text(*static_cast<InsertOutcome*>(context), "weather/weatherName004.png");
          // Flushed inside the callback, while stdout is still redirected; text left in the buffer
          // could otherwise miss the capture.
          std::fflush(stdout);
        },
        &outcome, capture / "out");
    EXPECT_EQ(printed, c.text);
  }
}

}  // namespace
