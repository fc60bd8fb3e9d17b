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

std::vector<uint8_t> with_chunk(std::vector<uint8_t> png, const char* before, const char* type,
                                const std::string& data) {
  if (before == nullptr) insert_first_chunk(png, type, data);
  else insert_chunk_before(png, before, type, data);
  return png;
}

// Text chunks and colour profiles, whose contents the decoder never lets
// libpng inflate, in the places and shapes where libpng's checks of them
// decide the outcome: before IHDR, empty, damaged, inflating far, many.
void write_text_and_profile_chunks(const std::string& folder, const std::vector<uint8_t>& good) {
  const std::string text = std::string("Comment\0", 8) + "text";
  const std::string compressed = std::string("Comment\0\0", 9) + zlib_stream("", 'z', 1 << 20);
  const std::string international =
      std::string("Comment\0\1\0en\0\0", 15) + zlib_stream("", 'i', 1 << 20);
  const std::string profile = std::string("ICC\0\0", 5) + zlib_stream(colour_profile_header(400000), '\0', 400000);
  const std::string palette = std::string("palette\0\x08", 9) + std::string(60, 'p');
  const struct {
    const char* name;
    const char* type;
    const std::string* data;
  } kinds[] = {{"text", "tEXt", &text},          {"compressed-text", "zTXt", &compressed},
               {"international-text", "iTXt", &international}, {"profile", "iCCP", &profile},
               {"palette", "sPLT", &palette}};
  for (const auto& kind : kinds) {
    std::string name = folder + "/" + kind.name;
    write_file(name + "-before-ihdr.png", with_chunk(good, nullptr, kind.type, *kind.data));
    write_file(name + "-empty.png", with_chunk(good, "IDAT", kind.type, ""));
    write_file(name + "-after-image-data.png", with_chunk(good, "IEND", kind.type, *kind.data));
    std::vector<uint8_t> damaged = with_chunk(good, "IDAT", kind.type, *kind.data);
    break_chunk_crc(damaged, kind.type);
    write_file(name + "-bad-crc.png", damaged);
  }
  // A profile, then an empty zTXt chunk: libpng's verdict there depends on
  // the inflated profile, the one shape the decoder's outcome may differ.
  write_file(folder + "/profile-then-empty-compressed-text.png",
             with_chunk(with_chunk(good, "IDAT", "iCCP", profile), "IDAT", "zTXt", ""));
  // Past the number of text chunks libpng handles, an empty one.
  std::vector<uint8_t> many = good;
  for (int n = 0; n < 999; ++n) insert_chunk_before(many, "IDAT", "tEXt", text);
  write_file(folder + "/many-texts-then-empty.png", with_chunk(many, "IDAT", "tEXt", ""));
}

// A zlib stream whose own checksum is wrong, every CRC right: in the one
// IDAT chunk libpng meets it while it reads the rows; alone in a later one,
// after them.
void write_image_data_checksums(const std::string& folder, const std::vector<uint8_t>& good) {
  ChunkPlace idat;
  if (!find_chunk(good, "IDAT", &idat)) return;
  std::string data(good.begin() + idat.start + 8, good.begin() + idat.start + 8 + idat.length);
  data.back() = static_cast<char>(data.back() ^ 0x5A);
  for (size_t apart : {size_t{0}, size_t{4}}) {
    std::vector<uint8_t> source(good.begin(), good.begin() + idat.start);
    for (const std::string& part : {data.substr(0, data.size() - apart), data.substr(data.size() - apart)}) {
      if (part.empty()) continue;
      std::vector<uint8_t> chunk = make_chunk("IDAT", part);
      source.insert(source.end(), chunk.begin(), chunk.end());
    }
    source.insert(source.end(), good.begin() + idat.start + 12 + idat.length, good.end());
    write_file(folder + (apart == 0 ? "/bad-zlib-checksum.png" : "/bad-zlib-checksum-in-later-idat.png"), source);
  }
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
  write_text_and_profile_chunks(folder, good);
  write_image_data_checksums(folder, good);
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
  // 1,000 zTXt chunks, each inflating to 64 KiB: libpng handles 998 of them.
  std::vector<uint8_t> chunk = make_chunk("zTXt", std::string("Comment\0\0", 9) + zlib_stream("", '\0', 64 << 10));
  ChunkPlace place;
  if (!find_chunk(good, "IDAT", &place)) return;
  std::vector<uint8_t> texts(good.begin(), good.begin() + place.start);
  for (int n = 0; n < 1000; ++n) texts.insert(texts.end(), chunk.begin(), chunk.end());
  texts.insert(texts.end(), good.begin() + place.start, good.end());
  write_file(folder + "/many-compressed-texts.png", texts);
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
