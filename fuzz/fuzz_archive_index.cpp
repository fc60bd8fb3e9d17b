// Input: a whole archive file. Loads it, looks names up and reads every kept
// entry back.
#include <cstdio>
#include <cstring>

#include "archive/archive_index.h"
#include "archive/entry_access.h"
#include "fuzz_support.h"
#include "support/sample_folder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and reused; later inputs change only the file's contents.
  static const std::string archive_path = fuzz_folder() + "/rm384a.dat";
  static const std::vector<WeatherTarget> targets = weather_targets(true);
  write_bytes(archive_path, data, size);

  std::unique_ptr<ArchiveIndex> index = load_archive_index(archive_path.c_str());
  if (!index) return 0;
  // The size test comes first so that data[0] and data[1] exist. They are the low and high byte of
  // N: 04 01 allows up to 260.
  if (size < 2 || index->count < 0 || index->count > (data[0] | data[1] << 8))
    fuzz_fail("count outside 0 .. N");
  for (int i = 0; i < index->count; ++i) {
    const ArchiveEntry& entry = index->entries[i];
    if (std::memchr(entry.name, 0, sizeof entry.name) == nullptr) fuzz_fail("name without NUL");
    if (std::strstr(entry.name, "infoeffect") == nullptr) fuzz_fail("kept a foreign record");
    if (entry.key != entry_key(entry.offset)) fuzz_fail("key does not follow the offset");
    // Names may repeat, so an index below i passes.
    if (find_entry(index.get(), entry.name) > i) fuzz_fail("lookup missed an earlier entry");

    uint32_t read_size = 0;
    std::unique_ptr<uint8_t[]> bytes = read_entry(index.get(), i, &read_size);
    // Widened before adding: in 32 bits 0xFFFFFFF0 + 0x20 would wrap to 0x10 and seem inside.
    bool inside = uint64_t{entry.offset} + entry.size <= size;
    if (bool(bytes) != inside) fuzz_fail("read_entry disagrees with the archive's size");
    if (bytes && read_size != entry.size) fuzz_fail("wrong size read");
    // Bytes given back mean the entry lies inside the input, as checked above, so with a size
    // above 0 data[entry.offset] is in range.
    if (bytes && entry.size > 0 && (bytes[0] ^ entry.key) != data[entry.offset])
      fuzz_fail("first byte not unscrambled");

    uint32_t stream_size = 0;
    FILE* stream = open_entry(index.get(), entry.name, &stream_size);
    if (stream != nullptr) std::fclose(stream);
  }
  // The results are dropped: a name may be absent, and these lookups only have to return.
  for (const WeatherTarget& target : targets) find_entry(index.get(), target.target_name.c_str());
  for (const char* other : {"", "infoeffect", "data/infoeffect/", "DATA/INFOEFFECT/WEATHERNAME000.CV2"})
    find_entry(index.get(), other);
  return 0;
}
