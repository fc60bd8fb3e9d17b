// Input: a PNG source. Inserts it into a small archive with one target
// between two neighbours and checks that nothing outside the target's pixel
// block changed, and the block only on "OK".
#include <cstdio>
#include <cstring>

#include "archive/archive_index.h"
#include "fuzz_support.h"
#include "patch/insert_image.h"
#include "support/archive_writer.h"
#include "support/files.h"

namespace {

const char* const TARGET = "data/infoeffect/weatherName000.cv2";
// Room for a 64 x 64 picture and a few bytes after it.
const uint32_t PIXEL_AREA = 64 * 64 * 4 + 5;

struct Setup {
  std::string archive_path = fuzz_folder() + "/rm384a.dat";
  std::string source_path = fuzz_folder() + "/weather/weatherName000.png";
  BuiltArchive archive = build_archive({{"data/infoeffect/before.cv2", cv2_entry_data(40, 1)},
                                        {TARGET, cv2_entry_data(PIXEL_AREA, 2)},
                                        {"data/infoeffect/after.cv2", cv2_entry_data(40, 3)}});
  Setup() {
    write_file(archive_path, archive.bytes);
    current_index = load_archive_index(archive_path.c_str());
    if (!current_index) fuzz_fail("generated archive does not load");
  }
};

struct Call {
  FILE* stream;
  const Setup* setup;
};

void insert(void* context) {
  Call* call = static_cast<Call*>(context);
  insert_image(call->stream, call->setup->source_path.c_str(), TARGET);
}

uint32_t be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The pixel block size that the source's first IHDR announces, or 0. libpng
// skips unknown ancillary chunks ahead of IHDR, so it need not come first.
uint64_t announced_block(const uint8_t* data, size_t size) {
  size_t at = 8;
  while (size >= 12 && at <= size - 12) {
    uint32_t length = be32(data + at);
    if (std::memcmp(data + at + 4, "IHDR", 4) == 0)
      return length == 13 && at + 16 <= size
                 ? uint64_t{be32(data + at + 8)} * be32(data + at + 12) * 4
                 : 0;
    at += 12 + uint64_t{length};
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const Setup setup;
  const std::vector<uint8_t>& pristine = setup.archive.bytes;
  write_file(setup.archive_path, pristine);
  write_bytes(setup.source_path, data, size);

  Call call{std::fopen(setup.archive_path.c_str(), "r+b"), &setup};
  if (call.stream == nullptr) fuzz_fail("cannot open the archive for update");
  std::string line = capture_stdout(insert, &call);
  std::fclose(call.stream);
  std::vector<uint8_t> after = read_file(setup.archive_path);

  const std::string opening = std::string("  ") + TARGET + " ... ";
  if (line.compare(0, opening.size(), opening) != 0 || line.back() != '\n')
    fuzz_fail("target line malformed");
  if (after.size() != pristine.size()) fuzz_fail("archive changed size");
  size_t block_start = 0, block_end = 0;
  if (line == opening + "OK\n") {
    uint64_t block = announced_block(data, size);
    if (block == 0 || block > PIXEL_AREA) fuzz_fail("OK for a block that does not fit");
    block_start = setup.archive.records[1].offset + 17;
    block_end = block_start + block;
  }
  for (size_t i = 0; i < pristine.size(); ++i)
    if ((i < block_start || i >= block_end) && after[i] != pristine[i])
      fuzz_fail("byte outside the written block changed");
  return 0;
}
