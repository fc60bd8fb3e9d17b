// Writes a small archive and a PNG source for each of its 33 weather-name
// entries into a folder, for trying the patcher by hand: the 32 targets and
// number 11, which the patcher must leave alone. With --mixed, some sources are missing, damaged or of a
// refused kind, so that a run shows every kind of outcome line.
#include <cstdio>
#include <cstring>

#include "support/files.h"
#include "support/sample_folder.h"

namespace {

void damage_some_sources(const std::string& folder, const SampleFolder& sample) {
  auto path = [&](size_t t) { return folder + "/" + source_path(sample.targets[t], ""); };
  std::remove(path(1).c_str());
  write_file(path(2), {'n', 'o', 't', ' ', 'p', 'n', 'g'});
  write_file(path(3), encode_png(make_picture(4, 4, 2)));
  std::vector<uint8_t> cut = encode_png(sample.pictures[4]);
  cut.resize(cut.size() - 20);
  write_file(path(4), cut);
  std::vector<uint8_t> bad_crc = encode_png(sample.pictures[5]);
  break_chunk_crc(bad_crc, "IDAT");
  write_file(path(5), bad_crc);
  write_file(path(6), encode_png(make_picture(64, 64)));
}

}  // namespace

int main(int argc, char** argv) {
  bool mixed = argc == 3 && std::strcmp(argv[2], "--mixed") == 0;
  bool help = argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  if (help || (argc != 2 && !mixed) || argv[1][0] == '-') {
    std::fprintf(help ? stdout : stderr,
                 "usage: make-sample-folder FOLDER [--mixed]\n"
                 "Writes rm384a.dat and 33 PNG sources into FOLDER: one for each of the 32\n"
                 "targets and weatherName011.png, which the patcher never uses. With --mixed\n"
                 "some sources are missing, damaged or refused.\n");
    return help ? 0 : 2;
  }
  SampleFolder sample = write_sample_folder(argv[1], "");
  if (mixed) damage_some_sources(argv[1], sample);
  std::printf("sample archive and sources written to %s\n", argv[1]);
  return 0;
}
