/*
 * Builds on disk the archives and PNG sources that the benchmarks run on, with contents that
 * depend only on the arguments. Lists and entries are composed in memory, while the large
 * remainder of a file comes from extending it or seeking past its end. write_patch_folder returns
 * records and source paths in one shared target order; write_other_sources and
 * add_chunks_to_sources take that result and must run after it. A failed check aborts, so no
 * benchmark is timed on a half-made input.
 */
#include "bench_folders.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/files.h"
#include "support/sample_folder.h"

namespace {

std::string long_name(uint32_t i, bool kept) {
  std::string name = kept ? "data/infoeffect/" : "data/otherfolder/";
  name += std::to_string(i) + "_";
  // The number in front keeps names distinct, and the equal length gives every record the same
  // stride, which write_large_list_archive relies on to find the offsets.
  name.resize(255, 'x');
  return name;
}

// Strokes of opaque "glyphs" on a transparent background, as a rendered
// caption looks: long transparent runs, a few colours.
PngPicture caption_picture(uint32_t width, uint32_t height, unsigned seed) {
  PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.samples.assign(size_t{width} * height * 4, 0);
  for (uint32_t y = height / 4; y < height * 3 / 4; ++y)
    for (uint32_t x = 4; x + 4 < width; ++x) {
      // Unsigned arithmetic wraps, so the product is a repeatable bit pattern for each 12-pixel
      // column and seed.
      uint32_t glyph = (x / 12 + seed) * 2654435761u;
      // cy runs from 0 to 11: at height 64 the last inked row is 47, and (47 - 16) * 12 / 33 = 11.
      // The green value below therefore stays at 152 or more.
      uint32_t cx = x % 12, cy = (y - height / 4) * 12 / (height / 2 + 1);
      // The shift is at most 4 + 6 = 10, well inside 32 bits, and cx < 9 leaves three clear
      // columns between glyphs.
      bool ink = ((glyph >> (cx % 5 + cy % 7)) & 1) && cx < 9;
      if (!ink) continue;
      uint8_t* pixel = &picture.samples[(size_t{y} * width + x) * 4];
      pixel[0] = 250;
      pixel[1] = static_cast<uint8_t>(240 - cy * 8);
      pixel[2] = 200;
      pixel[3] = static_cast<uint8_t>(cx == 0 || cx == 8 ? 128 : 255);
    }
  return picture;
}

// Four targets of the 32 have a large picture.
PngPicture target_picture(size_t target, unsigned seed) {
  // Targets 7, 15, 23 and 31 are the large ones.
  bool large = target % 8 == 7;
  return caption_picture(large ? 1024 : 256, large ? 256 : 64, seed);
}

// Overwrites four bytes in place, lowest first; the vector must already reach at + 3.
void put_le32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

void write_large_list_archive(const std::string& path, uint16_t record_count) {
  std::vector<ListRecord> records;
  // The offsets are 0 for now, since the data starts after the list and the list's length is known
  // only once it is encoded.
  for (uint32_t i = 0; i < record_count; ++i) records.push_back({0, 16, long_name(i, i % 3 == 0)});
  std::vector<uint8_t> list = encode_file_list(records);
  uint32_t data_start = static_cast<uint32_t>(6 + list.size());
  // Each record takes 9 bytes plus its 255-byte name, with the offset first. The records share 64
  // slots of 16 bytes: record 65 gets data_start + 16, as record 1 does, so the data stays at 1024
  // bytes however long the list is.
  for (uint32_t i = 0; i < record_count; ++i) put_le32(list, i * (9 + 255), data_start + i % 64 * 16);
  std::vector<uint8_t> bytes = archive_head(record_count, static_cast<uint32_t>(list.size()), list);
  bytes.resize(bytes.size() + 64 * 16, 0x5A);
  write_file(path, bytes);
}

PatchFolder write_patch_folder(const std::string& folder, uint64_t archive_bytes,
                               uint16_t extra_records) {
  PatchFolder patch;
  patch.folder = folder;
  std::vector<WeatherTarget> targets = weather_targets();
  std::vector<PngPicture> pictures;
  std::vector<StoredEntry> entries;
  for (uint32_t i = 0; i < extra_records; ++i) entries.push_back({long_name(i, i % 3 == 0), {}});
  for (size_t t = 0; t < targets.size(); ++t) {
    pictures.push_back(target_picture(t, unsigned(t)));
    // The size passed is that of the pixels alone, 4 bytes each: 65536 for a 256 x 64 picture.
    entries.push_back({targets[t].target_name,
                       cv2_entry_data(pictures.back().width * pictures.back().height * 4, 1)});
  }
  BuiltArchive archive = build_archive(entries);
  // The rest of the archive is one large entry of other data, left sparse.
  uint64_t used = archive.bytes.size();
  // With a smaller size, truncate would cut into the entries just built instead of extending the
  // file.
  if (archive_bytes < used) std::abort();
  std::string archive_path = folder + "/rm384a.dat";
  write_file(archive_path, archive.bytes);
  if (truncate(archive_path.c_str(), static_cast<off_t>(archive_bytes)) != 0) std::abort();
  for (size_t t = 0; t < targets.size(); ++t) {
    // The extra records went in first, so target t is record extra_records + t.
    patch.target_records.push_back(archive.records[extra_records + t]);
    patch.source_paths.push_back(source_path(targets[t], ""));
    write_file(folder + "/" + patch.source_paths.back(), encode_png(pictures[t]));
  }
  return patch;
}

void write_other_sources(const PatchFolder& patch, const std::string& subfolder) {
  for (size_t t = 0; t < patch.source_paths.size(); ++t) {
    const std::string& path = patch.source_paths[t];
    std::string name = path.substr(path.find('/') + 1);
    // The same target index keeps the picture's size, while the seed moved by 100 changes its
    // glyphs.
    write_file(patch.folder + "/" + subfolder + "/" + name, encode_png(target_picture(t, unsigned(t) + 100)));
  }
}

void add_chunks_to_sources(const PatchFolder& patch, const char* type, const std::string& data,
                           int count) {
  std::vector<uint8_t> chunk = make_chunk(type, data);
  for (const std::string& path : patch.source_paths) {
    std::vector<uint8_t> source = read_file(patch.folder + "/" + path);
    ChunkPlace idat;
    if (!find_chunk(source, "IDAT", &idat)) std::abort();
    // The chunks go in right before the first IDAT, so what precedes the image data keeps its
    // place and the rest of the source follows unchanged.
    std::vector<uint8_t> out(source.begin(), source.begin() + static_cast<ptrdiff_t>(idat.start));
    out.reserve(source.size() + chunk.size() * size_t(count));
    for (int n = 0; n < count; ++n) out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), source.begin() + static_cast<ptrdiff_t>(idat.start), source.end());
    write_file(patch.folder + "/" + path, out);
  }
}

void write_sparse_list_folder(const std::string& folder, uint32_t list_length) {
  std::vector<WeatherTarget> targets = weather_targets(true);
  std::vector<ListRecord> records;
  std::vector<PngPicture> pictures;
  // Offsets still fit 32 bits with the longest list used: 6 + 0xF0000000 plus 33 entries of 65553
  // bytes is 4028695095, below 4294967296.
  uint32_t offset = 6 + list_length;
  for (size_t t = 0; t < targets.size(); ++t) {
    pictures.push_back(caption_picture(256, 64, unsigned(t)));
    records.push_back({offset, 17 + 256 * 64 * 4, targets[t].target_name});
    offset += records.back().size;
  }
  std::string archive_path = folder + "/rm384a.dat";
  write_file(archive_path, long_list_head(uint16_t(records.size()), list_length,
                                          encode_file_list(records)));
  // The rest of the list is a hole; the entries follow it.
  FILE* archive = std::fopen(archive_path.c_str(), "r+b");
  if (archive == nullptr) std::abort();
  for (size_t t = 0; t < targets.size(); ++t) {
    std::vector<uint8_t> data = cv2_entry_data(records[t].size - 17, uint8_t(t));
    // The key depends on where the entry lies, so it is taken from the final offset and applied to
    // the whole entry, header included.
    uint8_t key = reference_entry_key(records[t].offset);
    for (uint8_t& byte : data) byte ^= key;
    if (fseeko(archive, off_t{records[t].offset}, SEEK_SET) != 0 ||
        std::fwrite(data.data(), 1, data.size(), archive) != data.size())
      std::abort();
    write_file(folder + "/" + source_path(targets[t], ""), encode_png(pictures[t]));
  }
  if (std::fclose(archive) != 0) std::abort();
}
