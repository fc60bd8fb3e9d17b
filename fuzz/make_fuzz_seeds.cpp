// Writes seed corpora for the fuzz targets: FOLDER/index/ holds archives,
// FOLDER/png/ PNG sources, FOLDER/undo/ undo files, valid and damaged ones
// of each; FOLDER/png-large/ sources too large for a fuzzing corpus.
#include <cstdio>
#include <string>

#include "fuzz/restore_seeds.h"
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

void write_wide_corpus(const std::string& folder);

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
  write_wide_corpus(folder);
}

// Every colour type at every bit depth it allows, interlaced or not, each
// filter type, and text chunks (plain or compressed) before or after the
// image data, with or without gamma and time chunks.
void write_wide_corpus(const std::string& folder) {
  const struct {
    int color_type;
    std::vector<int> depths;
  } kinds[] = {{0, {1, 2, 4, 8, 16}}, {2, {8, 16}}, {3, {1, 2, 4, 8}}, {4, {8, 16}}, {6, {8, 16}}};
  unsigned n = 0;
  for (const auto& kind : kinds)
    for (int depth : kind.depths)
      for (int variant = 0; variant < 4; ++variant) {
        PngPicture picture = make_picture(5 + variant, 4 + variant % 2, kind.color_type, depth, n);
        picture.interlaced = variant % 2 == 1;
        picture.filter = int(n % 5);
        picture.with_text = variant >= 2;
        picture.text_after_image = variant == 3;
        picture.compressed_text = n % 3 == 0;
        picture.with_gamma = variant == 1;
        picture.with_trns = kind.color_type == 3 && variant == 2;
        write_file(folder + "/wide-" + std::to_string(kind.color_type) + "-" + std::to_string(depth) +
                       "-" + std::to_string(variant) + ".png",
                   encode_png(picture));
        ++n;
      }
}

// Sources of more than 8 MiB that once made the decoder lose its place in
// the file; replayed by the tests, too large for a fuzzing corpus.
void write_large_pngs(const std::string& folder) {
  std::vector<uint8_t> good = encode_png(make_picture(9, 7));
  const size_t big_text = size_t{9} << 20;
  std::vector<uint8_t> comment = good;
  insert_chunk_before(comment, "IDAT", "tEXt", "Comment" + std::string(1, '\0') + std::string(big_text, 'c'));
  write_file(folder + "/comment-9mib.png", comment);
  std::vector<uint8_t> hidden_picture = encode_png(make_picture(9, 7, 6, 8, 5));
  ChunkPlace idat, iend;
  if (!find_chunk(hidden_picture, "IDAT", &idat) || !find_chunk(hidden_picture, "IEND", &iend)) return;
  std::string hidden(hidden_picture.begin() + idat.start, hidden_picture.begin() + iend.start + 12);
  hidden.resize(big_text, 'h');
  std::vector<uint8_t> hiding = good;
  insert_chunk_before(hiding, "IDAT", "tEXt", hidden);
  write_file(folder + "/hidden-picture-in-comment.png", hiding);
}

// For the archive that fuzz_restore builds: records that match its entries,
// one that does not, and damaged ones; then files of the slot layout.
void write_undo_files(const std::string& folder) {
  BuiltArchive archive = fuzz_restore_archive();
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

  // The journal of a patch run, one of a later run over it, and the same cut.
  UndoJournalBuilder journal;
  journal.save(records[0]);
  journal.save(records[1]);
  journal.plan(1u << 0 | 1u << 18);
  journal.commit();
  write_file(folder + "/journal-planned.undo", journal.bytes);
  journal.held(1u << 0 | 1u << 18, {0x12345678u, 0x9abcdef0u});
  journal.commit();
  write_file(folder + "/journal-held.undo", journal.bytes);
  journal.plan(1u << 0);
  write_file(folder + "/journal-uncommitted.undo", journal.bytes);
  write_file(folder + "/journal-cut.undo",
             std::vector<uint8_t>(journal.bytes.begin(), journal.bytes.begin() + 40));

  for (const RestoreSeed& seed : slot_file_seeds(archive)) write_file(folder + "/" + seed.name, seed.bytes);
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
  write_large_pngs(folder + "/png-large");
  write_undo_files(folder + "/undo");
  return 0;
}
