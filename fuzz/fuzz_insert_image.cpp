// Input: a PNG source. Inserts it into a small archive with one target
// between two neighbours, as a first patch run does, the journal deciding,
// and checks that nothing outside the target's pixel block changed, the
// block only on "OK", and that the undo file, once there, keeps the entry's
// original whole. Differential, twice: the line,
// libpng's error line and the block must be what stock libpng makes of the
// same bytes through the calls the decoder has always made (with nothing it
// keeps from libpng since); and what is written must be the picture stock
// libpng's simplified API (none of our allocation policy) decodes, and a
// source that API decodes must not be refused as damaged unless our
// allocation rule refused it.
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "archive/archive_index.h"
#include "fuzz_support.h"
#include "patch/insert_image.h"
#include "runs/journal_decision.h"
#include "support/archive_writer.h"
#include "support/files.h"
#include "support/png_writer.h"
#include "support/slot_file_writer.h"
#include "support/stock_png_decode.h"

namespace {

const char* const TARGET = "data/infoeffect/weatherName000.cv2";
// Room for a 64 x 64 picture and a few bytes after it.
const uint32_t PIXEL_AREA = 64 * 64 * 4 + 5;
// What our decoder lets libpng allocate at the least, and its size limit.
const uint64_t ALLOCATION_FLOOR = uint64_t{8} << 20;
const uint32_t MAX_DIMENSION = 4096;

// The run works in the fuzz folder, as a patch run in the application's:
// the journal's files are named from there.
struct Setup {
  std::string archive_path = fuzz_folder() + "/rm384a.dat";
  std::string source_path = fuzz_folder() + "/weather/weatherName000.png";
  BuiltArchive archive = build_archive({{"data/infoeffect/before.cv2", cv2_entry_data(40, 1)},
                                        {TARGET, cv2_entry_data(PIXEL_AREA, 2)},
                                        {"data/infoeffect/after.cv2", cv2_entry_data(40, 3)}});
  std::unique_ptr<ArchiveIndex> index;
  TargetNames targets[WEATHER_TARGET_COUNT];
  Setup() {
    write_file(archive_path, archive.bytes);
    write_file(source_path, {});
    index = load_archive_index(archive_path.c_str());
    if (!index) fuzz_fail("generated archive does not load");
    list_weather_targets("", targets);
    if (std::strcmp(targets[0].target_name, TARGET) != 0) fuzz_fail("target 0 is not the fuzzed one");
  }
};

struct Call {
  FILE* stream;
  const Setup* setup;
};

// Target 0 as a first patch run takes it: the journal decides, keeps the
// original and records the write. Only the run works in the fuzz folder:
// the fuzzer reads its inputs by names from where it started.
void insert(void* context) {
  Call* call = static_cast<Call*>(context);
  const Setup& setup = *call->setup;
  WorkingFolder in_fuzz_folder(fuzz_folder());
  TargetEntry entries[WEATHER_TARGET_COUNT];
  find_target_entries(*setup.index, call->stream, setup.targets, entries);
  Journal journal;
  open_journal(&journal, call->stream, setup.targets, entries);
  DecodedPixels pixels;
  RunReport report;
  TargetDecision decision{call->stream, 0, setup.targets, entries, &journal, &pixels, &report};
  insert_image(call->stream, setup.targets[0].source_path, TARGET, entries[0], &pixels,
               journal_decision(&decision));
  record_writes(&journal, call->stream);
}

// What the chunks of the source say, walked as libpng walks them.
struct ChunkFacts {
  bool has_ihdr = false;
  uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = -1;
  bool colour_space = false;  // gAMA, cHRM, sRGB or iCCP: stock libpng may convert
  bool zero_length = false;   // a chunk other than IEND with no data, which we refuse
  bool oversized = false;     // a chunk longer than our allocation rule allows
  // After the image data only whole ancillary chunks with good CRCs, then
  // IEND: what stock libpng's simplified API never reads, and we do.
  bool clean_tail = false;
  // A zTXt chunk of no length after an iCCP chunk, both before the image
  // data: libpng's verdict on it depends on what the profile inflates to,
  // which the decoder never makes (see decode_png_file.cpp).
  bool empty_text_after_profile = false;
};

bool crc_holds(const uint8_t* chunk, uint32_t length) {
  uint32_t crc = static_cast<uint32_t>(crc32(0, chunk + 4, 4 + length));
  return crc == read_be32(chunk + 8 + length);
}

ChunkFacts walk_chunks(const uint8_t* data, size_t size) {
  ChunkFacts facts;
  const uint64_t allowed = size > ALLOCATION_FLOOR ? size : ALLOCATION_FLOOR;
  bool seen_idat = false, after_idat = false, tail_ok = true, seen_profile = false;
  size_t at = 8;
  while (size >= 12 && at <= size - 12) {
    uint32_t length = read_be32(data + at);
    const uint8_t* type = data + at + 4;
    bool whole = size - at - 12 >= length;
    bool is_idat = std::memcmp(type, "IDAT", 4) == 0;
    bool is_iend = std::memcmp(type, "IEND", 4) == 0;
    if (is_idat) {
      if (after_idat) tail_ok = false;  // image data split by other chunks
      seen_idat = true;
    } else if (seen_idat) {
      after_idat = true;
      bool critical = (type[0] & 0x20) == 0;
      if (!whole || !crc_holds(data + at, length) || (critical && !is_iend)) tail_ok = false;
      if (is_iend && whole && tail_ok) facts.clean_tail = true;
    }
    if (!facts.has_ihdr && std::memcmp(type, "IHDR", 4) == 0 && length == 13 && at + 21 <= size) {
      facts.has_ihdr = true;
      facts.width = read_be32(data + at + 8);
      facts.height = read_be32(data + at + 12);
      facts.bit_depth = data[at + 16];
      facts.color_type = data[at + 17];
    }
    for (const char* space : {"gAMA", "cHRM", "sRGB", "iCCP"})
      if (std::memcmp(type, space, 4) == 0) facts.colour_space = true;
    if (length == 0 && std::memcmp(type, "IEND", 4) != 0) facts.zero_length = true;
    if (!seen_idat && std::memcmp(type, "iCCP", 4) == 0) seen_profile = true;
    if (!seen_idat && seen_profile && length == 0 && std::memcmp(type, "zTXt", 4) == 0)
      facts.empty_text_after_profile = true;
    if (uint64_t{length} + 1 > allowed) facts.oversized = true;
    if (is_iend || !whole) break;
    at += 12 + size_t{length};
  }
  return facts;
}

// Stock libpng's BGRA picture of the source, or false when it refuses it.
bool stock_decode(const uint8_t* data, size_t size, std::vector<uint8_t>* bgra) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return false;
  image.format = PNG_FORMAT_BGRA;
  if (image.width > MAX_DIMENSION || image.height > MAX_DIMENSION) {
    png_image_free(&image);
    return false;
  }
  bgra->resize(PNG_IMAGE_SIZE(image));
  bool decoded = png_image_finish_read(&image, nullptr, bgra->data(), 0, nullptr) != 0;
  png_image_free(&image);
  return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Setup setup;
  const std::vector<uint8_t>& pristine = setup.archive.bytes;
  write_file(setup.archive_path, pristine);
  const std::string undo_path = fuzz_folder() + "/" + UNDO_FILE_PATH;
  std::remove(undo_path.c_str());  // each input meets a folder never patched
  write_bytes(setup.source_path, data, size);

  Call call{std::fopen(setup.archive_path.c_str(), "r+b"), &setup};
  if (call.stream == nullptr) fuzz_fail("cannot open the archive for update");
  std::string error_line;
  std::string line = capture_fuzzed_output(insert, &call, &error_line);
  std::fclose(call.stream);
  std::vector<uint8_t> after = read_file(setup.archive_path);

  const std::string opening = std::string("  ") + TARGET + " ... ";
  if (line.compare(0, opening.size(), opening) != 0 || line.back() != '\n')
    fuzz_fail("target line malformed");
  if (after.size() != pristine.size()) fuzz_fail("archive changed size");
  if (after != pristine && !file_exists(undo_path)) fuzz_fail("written, and no original kept");
  if (file_exists(undo_path)) {
    std::vector<CheckedBlob> blobs = checked_blobs_anywhere(read_file(undo_path));
    if (blobs.size() != 1 || blobs[0].target != 0 ||
        blobs[0].bytes != entry_data(pristine, setup.archive.records[1]))
      fuzz_fail("the undo file does not keep the original whole");
  }
  ChunkFacts facts = walk_chunks(data, size);
  size_t block_start = 0, block_end = 0;
  bool written = line == opening + "OK\n";
  if (written) {
    uint64_t block = facts.has_ihdr ? uint64_t{facts.width} * facts.height * 4 : 0;
    if (block == 0 || block > PIXEL_AREA) fuzz_fail("OK for a block that does not fit");
    block_start = setup.archive.records[1].offset + 17;
    block_end = block_start + block;
  }
  for (size_t i = 0; i < pristine.size(); ++i)
    if ((i < block_start || i >= block_end) && after[i] != pristine[i]) {
      std::string what = "byte outside the written block changed, at " + std::to_string(i) +
                         " (block " + std::to_string(block_start) + " to " +
                         std::to_string(block_end) + ")";
      fuzz_fail(what.c_str());
    }

  if (!facts.empty_text_after_profile) {
    StockDecode reference = stock_decode_png(std::vector<uint8_t>(data, data + size));
    const char* expected = "OK\n";
    switch (reference.result) {
      case StockDecode::Result::Decoded: break;
      case StockDecode::Result::NotPng: expected = "read fail? 1\n"; break;
      case StockDecode::Result::LibpngError: expected = "read fail? 4\n"; break;
      case StockDecode::Result::NotFourChannels: expected = "read fail? 5\n"; break;
    }
    // A picture larger than the entry is refused before its rows are read.
    bool refused_as_too_large =
        line == opening + "image too large for entry\n" && facts.has_ihdr &&
        uint64_t{facts.width} * facts.height * 4 > PIXEL_AREA &&
        (reference.result == StockDecode::Result::Decoded ||
         reference.result == StockDecode::Result::LibpngError) &&
        error_line.empty();
    if (!refused_as_too_large) {
      if (line != opening + expected) fuzz_fail("outcome differs from stock libpng's");
      if (error_line != reference.error_line) fuzz_fail("libpng's error line differs from stock libpng's");
      if (written) {
        std::vector<uint8_t> block(after.begin() + block_start, after.begin() + block_end);
        for (uint8_t& byte : block) byte ^= reference_entry_key(setup.archive.records[1].offset);
        if (block != reference.bgra) fuzz_fail("written picture differs from stock libpng's decoding");
      }
    }
  }

  // Stock libpng's own reading, where it is the same picture by definition:
  // 8-bit RGBA with no colour-space chunk it would convert by.
  // Not for a chunk that claims more than the file holds: stock libpng would
  // take that memory, which is the fault our allocation rule mends.
  std::vector<uint8_t> stock;
  bool stock_decoded = !facts.oversized && stock_decode(data, size, &stock);
  bool comparable = facts.color_type == 6 && facts.bit_depth == 8 && !facts.colour_space;
  if (written && comparable && !facts.oversized) {
    if (!stock_decoded) fuzz_fail("written, but stock libpng refuses the source");
    const ListRecord& target = setup.archive.records[1];
    std::vector<uint8_t> block(after.begin() + block_start, after.begin() + block_end);
    for (uint8_t& byte : block) byte ^= reference_entry_key(target.offset);
    if (block != stock) fuzz_fail("written picture differs from stock libpng's");
  }
  if (line == opening + "read fail? 4\n" && stock_decoded && facts.color_type == 6 &&
      !facts.zero_length && facts.clean_tail)
    fuzz_fail("refused as damaged, but stock libpng decodes it");
  return 0;
}
