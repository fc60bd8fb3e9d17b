// Writes seed corpora for the fuzz targets: FOLDER/index/ holds archives,
// FOLDER/png/ PNG sources, FOLDER/undo/ undo files, valid and damaged ones
// of each.
#include <cstdio>
#include <string>

#include "support/archive_writer.h"
#include "support/files.h"
#include "support/png_writer.h"
#include "support/undo_writer.h"

namespace {

void write_archives(const std::string& folder) {
  std::vector<StoredEntry> entries{
      {"data/infoeffect/weatherName000.cv2", cv2_entry_data(24, 1)},
      {"data/effect/other.cv2", cv2_entry_data(8, 2)},
      {"data/infoeffect/weatherNameB014.cv2", cv2_entry_data(12, 3)},
      {"data/infoeffect/empty", {}},
  };
  BuiltArchive archive = build_archive(entries);
  write_file(folder + "/targets.dat", archive.bytes);
  write_file(folder + "/empty-list.dat", build_archive({}).bytes);
  std::vector<uint8_t> cut = archive.bytes;
  cut.resize(cut.size() - 3);
  write_file(folder + "/cut-entry.dat", cut);
  std::vector<uint8_t> list = encode_file_list(archive.records);
  write_file(folder + "/list-short.dat", archive_head(4, uint32_t(list.size() + 9), list));
  write_file(folder + "/count-high.dat", archive_head(9, uint32_t(list.size()), list));
}

void write_pngs(const std::string& folder) {
  PngPicture rgba = make_picture(7, 5);
  std::vector<uint8_t> good = encode_png(rgba);
  write_file(folder + "/rgba8.png", good);
  write_file(folder + "/rgba16.png", encode_png(make_picture(4, 3, 6, 16)));
  PngPicture interlaced = make_picture(9, 9);
  interlaced.interlaced = true;
  write_file(folder + "/interlaced.png", encode_png(interlaced));
  PngPicture text = rgba;
  text.with_text = true;
  write_file(folder + "/text.png", encode_png(text));
  write_file(folder + "/too-large.png", encode_png(make_picture(65, 64)));
  for (int type : {0, 2, 3, 4}) write_file(folder + "/type" + std::to_string(type) + ".png",
                                           encode_png(make_picture(5, 4, type)));
  std::vector<uint8_t> no_iend = good;
  remove_chunk(no_iend, "IEND");
  write_file(folder + "/no-iend.png", no_iend);
  std::vector<uint8_t> bad_crc = good;
  break_chunk_crc(bad_crc, "IDAT");
  write_file(folder + "/bad-crc.png", bad_crc);
  write_file(folder + "/cut.png", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
}

// For the archive that fuzz_restore builds: records that match its entries,
// one that does not, and damaged ones.
void write_undo_files(const std::string& folder) {
  BuiltArchive archive = build_archive({{"data/infoeffect/weatherName000.cv2", cv2_entry_data(40, 1)},
                                        {"data/effect/other.cv2", cv2_entry_data(30, 2)},
                                        {"data/infoeffect/weatherNameB001.cv2", cv2_entry_data(25, 3)}});
  std::vector<UndoRecord> records;
  for (size_t e : {size_t{0}, size_t{2}}) {
    const ListRecord& entry = archive.records[e];
    UndoRecord record{entry.name, entry.offset, entry.size,
                      std::vector<uint8_t>(reference_saved_length(entry.size), uint8_t(0x30 + e))};
    records.push_back(record);
  }
  std::vector<uint8_t> both = encode_undo_file(records);
  write_file(folder + "/both.undo", both);
  UndoRecord moved = records[0];
  moved.offset += 1;
  write_file(folder + "/moved.undo", encode_undo_file({moved, records[1]}));
  std::vector<uint8_t> bad_crc = both;
  bad_crc[12 + 5 + records[0].name.size() + 12] ^= 1;
  write_file(folder + "/bad-crc.undo", bad_crc);
  write_file(folder + "/cut.undo", std::vector<uint8_t>(both.begin(), both.end() - 7));
  write_file(folder + "/empty.undo", encode_undo_file({}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-seeds FOLDER\n");
    return 2;
  }
  std::string folder = argv[1];
  write_archives(folder + "/index");
  write_pngs(folder + "/png");
  write_undo_files(folder + "/undo");
  return 0;
}
