/*
 * Decodes deliberately odd PNG sources twice, with the patcher's decode_png_file and with stock
 * libpng, and requires the same result, error line and pixels from both. The tests build a source
 * by inserting chunks into a small valid picture or by cutting it off inside a chunk. Each source
 * then goes through expect_stock_outcome, which writes it to a file for the patcher, hands the
 * same bytes to the stock decode and compares the two Outcomes.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_layout.h"
#include "patch/decode_png_file.h"
#include "support/files.h"
#include "support/png_writer.h"
#include "support/stock_png_decode.h"

namespace {

// What one decode of a source gave: its result, libpng's line on the
// standard error stream, the pixel block.
struct Outcome {
  // Held as text because the two decoders report through different enums; the name_of overloads
  // must use the same words for matching results.
  std::string result;
  std::string error_line;
  // Stays empty for the patcher unless it decoded, so a failed source matches only if the stock
  // decode gave no pixels either.
  std::vector<uint8_t> block;
};

std::string name_of(PngDecodeResult result) {
  switch (result) {
    case PngDecodeResult::Decoded: return "decoded";
    case PngDecodeResult::NotPng: return "not a PNG";
    case PngDecodeResult::LibpngError: return "libpng error";
    case PngDecodeResult::NotFourChannels: return "not four channels";
    // A result that only the patcher can give gets words that no stock result maps to, so the
    // comparison fails instead of passing by accident.
    default: return "something stock libpng never gives";
  }
}

std::string name_of(StockDecode::Result result) {
  switch (result) {
    case StockDecode::Result::Decoded: return "decoded";
    case StockDecode::Result::NotPng: return "not a PNG";
    case StockDecode::Result::LibpngError: return "libpng error";
    case StockDecode::Result::NotFourChannels: return "not four channels";
  }
  return "";
}

Outcome decoded_by_the_patcher(const std::string& path) {
  Outcome outcome;
  DecodedPixels pixels;
  // The capture spans the decode alone and has to be ended by GetCapturedStderr before another can
  // begin, so nothing here may return in between.
  testing::internal::CaptureStderr();
  PngDecodeResult result = decode_png_file(path.c_str(), MAX_PIXEL_BLOCK_SIZE, &pixels);
  outcome.error_line = testing::internal::GetCapturedStderr();
  outcome.result = name_of(result);
  // The pixel block and its size are read only after a full decode; for other results they are not
  // touched.
  if (result == PngDecodeResult::Decoded)
    outcome.block.assign(pixels.bgra.get(), pixels.bgra.get() + pixel_block_size(pixels.width, pixels.height));
  return outcome;
}

Outcome decoded_by_stock_libpng(const std::vector<uint8_t>& source) {
  StockDecode stock = stock_decode_png(source);
  return {name_of(stock.result), stock.error_line, stock.bgra};
}

// `what` names the case in a failure message. The same source.png is written over for each case,
// so the file left in the folder is the latest one.
void expect_stock_outcome(const TempFolder& folder, const std::string& what,
                          const std::vector<uint8_t>& source) {
  SCOPED_TRACE(what);
  std::string path = folder / "source.png";
  write_file(path, source);
  Outcome ours = decoded_by_the_patcher(path);
  Outcome stock = decoded_by_stock_libpng(source);
  EXPECT_EQ(ours.result, stock.result);
  EXPECT_EQ(ours.error_line, stock.error_line);
  // Compared inside EXPECT_TRUE so that a mismatch prints a short message and not two whole pixel
  // blocks.
  EXPECT_TRUE(ours.block == stock.block) << "another picture";
}

// Adds the zero byte that ends a keyword in a chunk, so keyword("") is one zero byte and not an
// empty string.
std::string keyword(const char* word) { return std::string(word) + '\0'; }

// A colour profile of `size` bytes that libpng takes for a valid one, noise
// after its header.
std::string colour_profile(uint32_t size, const char* colour_space = "RGB ") {
  std::string profile = colour_profile_header(size, colour_space);
  // The product wraps at 32 bits and its top byte is kept: at 132 it is 2493169476, giving 0x94,
  // and at 133 it is 852637941, giving 0x32. The bytes are therefore the same in each run.
  for (uint32_t at = 132; at < size; ++at) profile += static_cast<char>((at * 2654435761u) >> 24);
  return profile;
}

// `cut` drops bytes from the end of the compressed stream before the chunk is made, so the chunk's
// own length and CRC still fit and only the zlib data ends early. It must not exceed the stream's
// size, or the subtraction wraps.
std::string profile_chunk(const std::string& profile, size_t cut = 0) {
  std::string data = zlib_stream(profile);
  data.resize(data.size() - cut);
  // The first zero ends the keyword and the second is the compression method.
  return keyword("ICC") + '\0' + data;
}

struct Chunk {
  std::string what;
  std::string type;
  std::string payload;
  // Spoils only the stored checksum, when chunk_bytes builds the chunk; the length and payload
  // stay as given.
  bool damaged_crc = false;
};

// Every shape of the chunks whose contents the decoder never uses that
// libpng tells apart, and some of the chunks around them.
std::vector<Chunk> chunk_shapes() {
  const std::string text(3000, 'a');
  // Strings that hold zero bytes are given an explicit length, since a plain literal would stop at
  // the first one. Suggested palette entries take 6 bytes at depth 8 and 10 at depth 16, so 7
  // bytes make no whole number of entries. A keyword may have 79 characters, so 80 is the first
  // length too many.
  std::vector<Chunk> shapes{
      {"tEXt", "tEXt", keyword("Comment") + "a comment"},
      {"tEXt of no length", "tEXt", ""},
      {"tEXt without keyword end", "tEXt", "Comment"},
      {"zTXt", "zTXt", keyword("Comment") + '\0' + zlib_stream(std::string(1 << 20, 'z'))},
      {"zTXt of no length", "zTXt", ""},
      {"zTXt of one byte", "zTXt", "A"},
      {"zTXt without method", "zTXt", keyword("Comment")},
      {"zTXt of unknown method", "zTXt", keyword("Comment") + '\1' + zlib_stream(text)},
      {"zTXt of no keyword", "zTXt", std::string(1, '\0') + '\0' + zlib_stream(text)},
      {"zTXt of long keyword", "zTXt", keyword(std::string(80, 'k').c_str()) + '\0' + zlib_stream(text)},
      {"zTXt of damaged stream", "zTXt", keyword("Comment") + '\0' + "not a zlib stream"},
      {"zTXt of cut stream", "zTXt", keyword("Comment") + '\0' + zlib_stream(text).substr(0, 20)},
      {"iTXt compressed", "iTXt",
       keyword("Comment") + '\1' + '\0' + keyword("en") + keyword("") + zlib_stream(std::string(1 << 20, 'i'))},
      {"iTXt plain", "iTXt", keyword("Comment") + '\0' + '\0' + keyword("en") + keyword("") + text},
      {"iTXt of no length", "iTXt", ""},
      {"iTXt of damaged stream", "iTXt", keyword("Comment") + '\1' + '\0' + keyword("") + keyword("") + "xx"},
      {"iTXt of unknown method", "iTXt", keyword("Comment") + '\1' + '\7' + keyword("") + keyword("") + "x"},
      {"iTXt cut inside its keywords", "iTXt", keyword("Comment") + '\0' + '\0' + "en"},
      {"iCCP", "iCCP", profile_chunk(colour_profile(3000))},
      {"iCCP of 400 KB", "iCCP", profile_chunk(colour_profile(400000))},
      {"iCCP of grey", "iCCP", profile_chunk(colour_profile(400000, "GRAY"))},
      {"iCCP of cut stream", "iCCP", profile_chunk(colour_profile(400000), 900)},
      {"iCCP of cut header", "iCCP", profile_chunk(colour_profile(400000), 200)},
      {"iCCP of no length", "iCCP", ""},
      {"iCCP too short", "iCCP", keyword("ICC") + '\0' + "short"},
      {"iCCP of damaged stream", "iCCP", keyword("ICC") + '\0' + std::string(200, 'x')},
      {"sPLT", "sPLT", keyword("palette") + '\x08' + std::string(6 * 40, 's')},
      {"sPLT of 16-bit entries", "sPLT", keyword("palette") + '\x10' + std::string(10 * 40, 's')},
      {"sPLT of bad length", "sPLT", keyword("palette") + '\x08' + std::string(7, 's')},
      {"sPLT of no length", "sPLT", ""},
      {"sPLT without depth", "sPLT", keyword("palette")},
      {"pCAL", "pCAL", keyword("cal") + std::string(8, '\0') + '\0' + '\0' + keyword("unit")},
      {"sCAL", "sCAL", std::string(1, '\1') + keyword("1.5") + "2.5"},
      {"eXIf", "eXIf", std::string("MM\0*", 4) + "exif"},
      {"gAMA", "gAMA", std::string("\0\0\xB1\x8F", 4)},
      {"sRGB", "sRGB", std::string(1, '\0')},
      {"unknown ancillary chunk", "prVt", "private"},
  };
  return shapes;
}

std::vector<uint8_t> chunk_bytes(const Chunk& chunk) {
  std::vector<uint8_t> bytes = make_chunk(chunk.type.c_str(), chunk.payload);
  // The CRC is the chunk's last four bytes, so flipping one bit of the final byte makes it wrong
  // whatever it was.
  if (chunk.damaged_crc) bytes.back() ^= 0x40;
  return bytes;
}

// `png` with `chunks` ahead of its first `before` chunk, or after the
// signature when `before` is null.
std::vector<uint8_t> with_chunks(std::vector<uint8_t> png, const char* before,
                                 const std::vector<const Chunk*>& chunks) {
  // A PNG signature is 8 bytes long, so this position is right in front of IHDR.
  size_t at = 8;
  if (before != nullptr) {
    ChunkPlace place;
    EXPECT_TRUE(find_chunk(png, before, &place));
    at = place.start;
  }
  std::vector<uint8_t> inserted;
  for (const Chunk* chunk : chunks) {
    std::vector<uint8_t> bytes = chunk_bytes(*chunk);
    inserted.insert(inserted.end(), bytes.begin(), bytes.end());
  }
  // Goes in as one block, which keeps the chunks in the order given. `png` is a copy, so callers
  // can reuse their picture for the next case.
  png.insert(png.begin() + static_cast<ptrdiff_t>(at), inserted.begin(), inserted.end());
  return png;
}

// Whether libpng's verdict on this pair depends on what the first chunk's
// colour profile inflates to: a zero-length zTXt after an iCCP, before the
// image data. The decoder never inflates a profile, so only there may the
// two differ (see decode_png_file.cpp).
bool depends_on_an_inflated_profile(const Chunk& first, const Chunk& second, bool before_image) {
  // The order matters: "iCCP too short" followed by "zTXt of no length" is left out before IDAT,
  // but the reverse order, and the same pair before IEND, are still compared.
  return before_image && first.type == "iCCP" && second.type == "zTXt" && second.payload.empty();
}

// Runs each shape alone first, sound and damaged, at four places, then each ordered pair of sound
// shapes. Pairs are needed because one chunk can change how libpng treats the next.
TEST(DecodePngFile, KeepsStockLibpngsOutcomeWhereverChunksItNeverUsesAre) {
  TempFolder folder;
  const std::vector<uint8_t> picture = encode_png(make_picture(6, 5));
  const std::vector<Chunk> shapes = chunk_shapes();
  // A palette picture has a PLTE chunk ahead of its image data, so inserting before IDAT here puts
  // the shape after PLTE.
  const std::vector<uint8_t> palette_picture = encode_png(make_picture(6, 5, 3));
  for (const Chunk& chunk : shapes) {
    // A copy, so the shapes used again for the pairs below keep their names and good CRCs.
    Chunk damaged = chunk;
    damaged.what += " with a damaged CRC";
    damaged.damaged_crc = true;
    for (const Chunk* shape : {&chunk, static_cast<const Chunk*>(&damaged)}) {
      expect_stock_outcome(folder, shape->what + ", before IHDR", with_chunks(picture, nullptr, {shape}));
      expect_stock_outcome(folder, shape->what + ", after PLTE", with_chunks(palette_picture, "IDAT", {shape}));
      for (const char* before : {"IDAT", "IEND"})
        expect_stock_outcome(folder, shape->what + ", before " + before, with_chunks(picture, before, {shape}));
    }
  }
  // The inner loops also pair each shape with itself, which covers a chunk that appears twice.
  for (const char* before : {"IDAT", "IEND"})
    for (const Chunk& first : shapes)
      for (const Chunk& second : shapes) {
        bool before_image = std::strcmp(before, "IDAT") == 0;
        if (depends_on_an_inflated_profile(first, second, before_image)) continue;
        expect_stock_outcome(folder, first.what + ", then " + second.what + ", before " + before,
                             with_chunks(picture, before, {&first, &second}));
      }
}

// Chunks that claim more than the source holds: whether libpng refuses the
// memory, or reads on to the source's end.
TEST(DecodePngFile, KeepsStockLibpngsOutcomeForChunksLongerThanTheSource) {
  // The claimed lengths lie on both sides of 8 MiB and of 0x7FFFFFFF, the longest a PNG chunk may
  // be. Each is tried as the very first chunk and in place of the image data.
  TempFolder folder;
  const std::vector<uint8_t> picture = encode_png(make_picture(6, 5));
  ChunkPlace ihdr, idat;
  ASSERT_TRUE(find_chunk(picture, "IHDR", &ihdr));
  ASSERT_TRUE(find_chunk(picture, "IDAT", &idat));
  for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "prVt"})
    for (uint32_t length : {200u, 4000u, (8u << 20) - 1, 8u << 20, (8u << 20) + 1, 0x7FFFFFF0u,
                            0x80000000u})
      for (size_t place : {ihdr.start, idat.start}) {
        std::vector<uint8_t> source(picture.begin(), picture.begin() + static_cast<ptrdiff_t>(place));
        // PNG stores lengths with the high byte first: 4000 is written as 00 00 0F A0.
        for (int shift = 24; shift >= 0; shift -= 8) source.push_back(static_cast<uint8_t>(length >> shift));
        source.insert(source.end(), type, type + 4);
        // Begins like a valid compressed text, but is far shorter than even the smallest claim of
        // 200 bytes. The source ends right after it, without a CRC.
        std::string start = keyword("Comment") + '\0' + zlib_stream("x");
        source.insert(source.end(), start.begin(), start.end());
        expect_stock_outcome(folder,
                             std::string(type) + " claiming " + std::to_string(length) + " bytes at " +
                                 std::to_string(place),
                             source);
      }
}

// libpng handles only so many text chunks and suggested palettes; those
// after the limit it skips without a look, those before it it checks.
TEST(DecodePngFile, KeepsStockLibpngsOutcomeAroundItsLimitOfTextChunks) {
  TempFolder folder;
  const std::vector<uint8_t> picture = encode_png(make_picture(6, 5));
  const Chunk text{"tEXt", "tEXt", keyword("Comment") + "text"};
  const Chunk compressed{"zTXt", "zTXt", keyword("Comment") + '\0' + zlib_stream(std::string(4096, 'z'))};
  const Chunk palette{"sPLT", "sPLT", keyword("palette") + '\x08' + std::string(6, 's')};
  // An empty chunk of each kind comes last, so that whether libpng checks it or skips it can show
  // in the outcome.
  const Chunk last_shapes[] = {{"empty tEXt", "tEXt", ""}, {"empty zTXt", "zTXt", ""},
                               {"empty iTXt", "iTXt", ""}, {"empty sPLT", "sPLT", ""}};
  for (const Chunk* many : {&text, &compressed, &palette})
    for (size_t count : {997, 998, 999, 1000})
      for (const Chunk& last : last_shapes) {
        // Repeats a pointer to one Chunk `count` times; the last shape then becomes chunk number
        // 998 to 1001, stepping across the limit.
        std::vector<const Chunk*> chunks(count, many);
        chunks.push_back(&last);
        expect_stock_outcome(folder,
                             std::to_string(count) + " " + many->what + " chunks, then " + last.what,
                             with_chunks(picture, "IDAT", chunks));
      }
}

}  // namespace
