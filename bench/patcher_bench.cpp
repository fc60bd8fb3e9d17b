// Measures the patcher against the floor of its own job, in one run, and
// prints the ratios. `--short` makes small inputs and runs each case once,
// to prove the benchmarks work; a full run exits with 1 when a target is
// missed.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "archive/archive_index.h"
#include "bench_folders.h"
#include "durable/crc32.h"
#include "durable/file_pieces.h"
#include "floors.h"
#include "runs/patch_run.h"
#include "support/files.h"
#include "support/png_writer.h"
#include "support/run_program.h"
#include "support/stdout_redirect.h"

namespace {

struct Settings {
  bool short_mode = false;
  uint16_t list_records = 32767;
  std::vector<uint64_t> archive_mib{16, 256, 1024};
  uint64_t reference_mib = 256;
  uint32_t sparse_list_length = 0xF0000000u;  // 3.75 GiB
  bool judged = true;  // a full run: every row is measured and checked
};

Settings settings;
TempFolder* scratch;

std::string make_folder(const std::string& name) {
  std::string path = *scratch / name;
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) std::abort();
  return path;
}

void patch_in_process(const std::string& folder) {
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(folder.c_str()) != 0) std::abort();
  patch_run("");
  if (chdir(previous) != 0) std::abort();
}

// Points weather/ of `folder` at the pictures in `set`, at once.
void use_pictures(const std::string& folder, const char* set) {
  std::string next = folder + "/weather-next";
  std::remove(next.c_str());
  if (symlink(set, next.c_str()) != 0 || std::rename(next.c_str(), (folder + "/weather").c_str()) != 0)
    std::abort();
}

void copy_file(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  FILE* out = std::fopen(to.c_str(), "wb");
  static std::vector<uint8_t> chunk(1 << 20);
  size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) std::fwrite(chunk.data(), 1, got, out);
  std::fclose(in);
  std::fclose(out);
}

class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colour codes only on a terminal, so that a log or a pipe reads plainly.
  CollectingReporter()
      : ConsoleReporter(isatty(1) ? ConsoleReporter::OO_ColorTabular : ConsoleReporter::OO_Tabular) {}
  std::map<std::string, double> milliseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      milliseconds[run.run_name.function_name] =
          run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* b,
                                          double seconds = 1.0) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  if (settings.short_mode) b->Iterations(1);
  else b->MinTime(seconds);
  return b;
}

std::string mib(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1 << 20));
  return text;
}

std::string ms(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", value);
  return text;
}


// One line of a results table; `met` says whether it meets its target.
struct Row {
  std::string text;
  bool met;
};

// A short run's inputs are too small for the targets to mean anything, and a
// filtered run leaves rows unmeasured.
std::string two_places(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

std::string mark(bool met) {
  if (!settings.judged) return "(not judged: short or filtered run)";
  return met ? "met" : "MISSED";
}

// The targets' bytes of an archive as they were, to be put back before a
// first run is measured again.
struct TargetBytes {
  std::string archive;
  std::vector<ListRecord> records;
  std::vector<std::vector<uint8_t>> bytes;
};

TargetBytes read_target_bytes(const std::string& archive, const std::vector<ListRecord>& records) {
  TargetBytes kept{archive, records, {}};
  FILE* file = std::fopen(archive.c_str(), "rb");
  if (file == nullptr) std::abort();
  for (const ListRecord& record : records) {
    std::vector<uint8_t> bytes(record.size);
    if (std::fseek(file, long(record.offset), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
      std::abort();
    kept.bytes.push_back(bytes);
  }
  std::fclose(file);
  return kept;
}

// Puts the targets' bytes back and removes what a run or a floor wrote
// beside the archive.
void put_target_bytes_back(const TargetBytes& kept) {
  FILE* file = std::fopen(kept.archive.c_str(), "r+b");
  if (file == nullptr) std::abort();
  for (size_t t = 0; t < kept.records.size(); ++t)
    if (std::fseek(file, long(kept.records[t].offset), SEEK_SET) != 0 ||
        std::fwrite(kept.bytes[t].data(), 1, kept.bytes[t].size(), file) != kept.bytes[t].size())
      std::abort();
  std::fclose(file);
  std::string folder = kept.archive.substr(0, kept.archive.rfind('/'));
  std::remove((folder + "/rm384a.dat.weather-undo").c_str());
  std::remove(floor_journal_path(kept.archive).c_str());
  std::remove((floor_journal_path(kept.archive) + ".new").c_str());
}

// Sources full of chunks whose contents are never used, and the same
// sources with those chunks of a type libpng does not know.
struct ChunkLoad {
  const char* name;  // of the benchmarks
  const char* type;
  int count;
  std::string data;
  std::string folder, unknown_folder;
};

struct SpeedFolders {
  std::vector<ChunkLoad> chunk_loads;
  std::string list_folder, list_archive, sparse_folder, floor_archive, other_pictures_folder;
  std::map<uint64_t, PatchFolder> patch_folders;
  std::string first_run_folder;
  TargetBytes first_run_originals, floor_originals;
};

SpeedFolders make_speed_folders() {
  SpeedFolders f;
  f.list_folder = make_folder("large-list");
  f.list_archive = f.list_folder + "/rm384a.dat";
  write_large_list_archive(f.list_archive, settings.list_records);
  f.sparse_folder = make_folder("sparse-list");
  write_sparse_list_folder(f.sparse_folder, settings.sparse_list_length);
  for (uint64_t size : settings.archive_mib)
    f.patch_folders[size] =
        write_patch_folder(make_folder("patch-" + std::to_string(size)), size << 20, 0);
  const PatchFolder& reference = f.patch_folders[settings.reference_mib];
  f.floor_archive = reference.folder + "/floor-copy.dat";
  copy_file(reference.folder + "/rm384a.dat", f.floor_archive);
  // Two sets of pictures, weather/ a link to one or the other.
  PatchFolder other = write_patch_folder(make_folder("other-pictures"), settings.reference_mib << 20, 0);
  f.other_pictures_folder = other.folder;
  if (std::rename((other.folder + "/weather").c_str(), (other.folder + "/weather-a").c_str()) != 0)
    std::abort();
  write_other_sources(other, "weather-b");
  // A first run, again and again: the targets' bytes go back before each.
  PatchFolder first = write_patch_folder(make_folder("first-run"), settings.reference_mib << 20, 0);
  f.first_run_folder = first.folder;
  f.first_run_originals = read_target_bytes(first.folder + "/rm384a.dat", first.target_records);
  f.floor_originals = read_target_bytes(f.floor_archive, reference.target_records);
  // As many zTXt chunks as a source that once took a minute a run, each
  // inflating to 7.9 MB of zeros; colour profiles whose headers pass, each
  // claiming 7.9 MB.
  int many = settings.short_mode ? 10 : 1000;
  std::string text = std::string("Comment\0\0", 9) + zlib_stream("", '\0', 7900000);
  std::string profile =
      std::string("ICC\0\0", 5) + zlib_stream(colour_profile_header(7900000), '\0', 7900000);
  f.chunk_loads = {{"chunks/ztxt", "zTXt", many, text, "", ""},
                   {"chunks/iccp", "iCCP", many / 10, profile, "", ""}};
  for (ChunkLoad& load : f.chunk_loads) {
    uint64_t archive_bytes = settings.archive_mib.front() << 20;
    PatchFolder known = write_patch_folder(make_folder(load.type), archive_bytes, 0);
    PatchFolder unknown = write_patch_folder(make_folder(std::string(load.type) + "-unknown"), archive_bytes, 0);
    add_chunks_to_sources(known, load.type, load.data, load.count);
    add_chunks_to_sources(unknown, "unKn", load.data, load.count);
    load.folder = known.folder;
    load.unknown_folder = unknown.folder;
  }
  StdoutRedirect quiet(null_device());  // the runs' lines are no figures
  for (const char* set : {"weather-a", "weather-b"}) {  // both originals saved
    use_pictures(other.folder, set);
    patch_in_process(other.folder);
  }
  for (const ChunkLoad& load : f.chunk_loads)  // later runs are measured
    for (const std::string& folder : {load.folder, load.unknown_folder}) patch_in_process(folder);
  return f;
}

void register_index_benchmarks(const SpeedFolders& f) {
  const std::string patcher = PATCHER_BASE_PROGRAM, index_floor = INDEX_FLOOR_PROGRAM;
  configure(benchmark::RegisterBenchmark("index_load/own", [&f](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(load_archive_index(f.list_archive.c_str()));
  }));
  configure(benchmark::RegisterBenchmark("index_load/floor", [&f](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(floor_index_load(f.list_archive.c_str()));
  }));
  configure(benchmark::RegisterBenchmark("index_program/own", [&f, patcher](benchmark::State& state) {
    for (auto _ : state) run_program({patcher}, f.list_folder);
  }));
  configure(benchmark::RegisterBenchmark("index_program/floor", [&f, index_floor](benchmark::State& state) {
    for (auto _ : state) run_program({index_floor, "rm384a.dat"}, f.list_folder);
  }));
  configure(benchmark::RegisterBenchmark("sparse_list_program/own", [&f, patcher](benchmark::State& state) {
    for (auto _ : state) run_program({patcher}, f.sparse_folder);
  }));
}

// The CRC-32 of an entry's bytes as the application reads them, from the
// bytes as stored XOR its key, in the pieces a run reads: the program's way
// (the stored bytes' CRC-32, corrected by the key's run), against the pass
// it saves (XOR into a copy, then the CRC-32), and against zlib's crc32 in
// that pass.
constexpr size_t PIECE = CopyBuffer::SIZE;

void register_checksum_benchmarks() {
  const size_t total = (settings.short_mode ? 1 : 6) << 20;
  static std::vector<uint8_t> stored, copy(PIECE);
  stored.resize(total);
  for (size_t i = 0; i < total; ++i) stored[i] = uint8_t(i * 131 + (i >> 9));
  const uint8_t key = 0x5A;
  configure(benchmark::RegisterBenchmark("checksum/keyed", [total](benchmark::State& state) {
    for (auto _ : state) {
      uint32_t crc = crc32_start();
      for (size_t at = 0; at < total; at += PIECE)
        crc = crc32_continue_xored(crc, stored.data() + at, std::min(PIECE, total - at), key);
      benchmark::DoNotOptimize(crc);
    }
  }));
  auto xor_pass = [total](bool with_zlib) {
    return [total, with_zlib](benchmark::State& state) {
      for (auto _ : state) {
        uint32_t crc = crc32_start();
        for (size_t at = 0; at < total; at += PIECE) {
          size_t length = std::min(PIECE, total - at);
          const uint8_t* __restrict from = stored.data() + at;
          uint8_t* __restrict to = copy.data();
          for (size_t i = 0; i < length; ++i) to[i] = from[i] ^ key;
          crc = with_zlib ? uint32_t(crc32(crc, copy.data(), uInt(length)))
                          : crc32_continue(crc, copy.data(), length);
        }
        benchmark::DoNotOptimize(crc);
      }
    };
  };
  configure(benchmark::RegisterBenchmark("checksum/xor_pass", xor_pass(false)));
  configure(benchmark::RegisterBenchmark("checksum/xor_pass_zlib", xor_pass(true)));
}

// Times of runs measured in turns with their floors, by name.
std::map<std::string, std::vector<double>> turn_times;

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One turn: the run and its floor, in the order given, each after its
// `drop` step (untimed: a cold run's pages out of the cache, or nothing).
template <typename Own, typename Floor>
void turns(const char* own_name, Own own, const std::function<void()>& drop_own,
           const char* floor_name, Floor floor, const std::function<void()>& drop_floor,
           bool floor_first, benchmark::State& state) {
  auto time_own = [&] {
    drop_own();
    auto start = std::chrono::steady_clock::now();
    own();
    turn_times[own_name].push_back(milliseconds_since(start));
  };
  auto time_floor = [&] {
    drop_floor();
    auto start = std::chrono::steady_clock::now();
    if (!floor()) state.SkipWithError("floor patch failed");
    turn_times[floor_name].push_back(milliseconds_since(start));
  };
  if (floor_first) time_floor();
  time_own();
  if (!floor_first) time_floor();
}

template <typename Own, typename Floor>
void in_turns(const char* own_name, Own own, const char* floor_name, Floor floor, bool floor_first,
              benchmark::State& state) {
  turns(own_name, own, [] {}, floor_name, floor, [] {}, floor_first, state);
}

constexpr FloorSteps with_checksums(FloorSteps steps) {
  steps.checksum_kept_and_written = true;
  return steps;
}

// A first run's floor: its originals saved as a new undo file is made, the
// archive forced, then the record of what it wrote; without and with the
// checksum of each original kept and each picture written.
constexpr FloorSteps FIRST_RUN_STEPS_BUT_CHECKSUMS{false, true, false, true, true};
constexpr FloorSteps FIRST_RUN_FLOOR = with_checksums(FIRST_RUN_STEPS_BUT_CHECKSUMS);
// A later run's with other pictures: the entries read and checksummed, its
// announcement forced, the archive forced, then the record.
constexpr FloorSteps OTHER_PICTURES_STEPS_BUT_CHECKSUMS{true, false, true, true, true};
constexpr FloorSteps OTHER_PICTURES_FLOOR = with_checksums(OTHER_PICTURES_STEPS_BUT_CHECKSUMS);

// A later run's with nothing new: the undo file's state read, each block
// decoded and compared with the entry's.
constexpr FloorSteps nothing_new_floor() {
  FloorSteps steps;
  steps.read_undo_state = true;
  steps.compare_instead_of_writing = true;
  return steps;
}
constexpr FloorSteps NOTHING_NEW_FLOOR = nothing_new_floor();

// The floor of a run with nothing new reads an undo file and the blocks a
// floor wrote: a floor that writes them, untimed, makes both.
bool prepare_nothing_new_floor(const PatchFolder& reference, const std::string& floor_archive) {
  return floor_patch(reference, floor_archive, FIRST_RUN_FLOOR);
}

// One timed floor, with no run in turn.
void time_floor(const char* name, const PatchFolder& patch, const std::string& archive,
                const FloorSteps& steps, benchmark::State& state) {
  auto start = std::chrono::steady_clock::now();
  if (!floor_patch(patch, archive, steps)) state.SkipWithError("floor patch failed");
  turn_times[name].push_back(milliseconds_since(start));
}

// The inputs and the cases before leave the disk writing out what they
// wrote; the durable runs and their floors start from a disk that has it all.
void wait_for_the_disk() { sync(); }

// A cold start: the pages of a file out of the system's cache, as after the
// computer started (its writes put on the disk first, which a dropped page
// needs). Untimed, before each cold run and each cold floor alike.
void drop_pages(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return;  // a file the step does not have yet
  if (fdatasync(fd) != 0 || posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) != 0) std::abort();
  close(fd);
}

// What a run or floor in `folder` reads: its archive, undo file and sources.
void drop_folder_pages(const std::string& folder, const std::string& archive,
                       const std::vector<std::string>& source_paths) {
  drop_pages(archive);
  drop_pages(folder + "/rm384a.dat.weather-undo");
  drop_pages(floor_journal_path(archive));
  for (const std::string& source : source_paths) drop_pages(folder + "/" + source);
}


double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Cold runs, each against its floor in turns, every file they read dropped
// from the cache before each: a first run, one with other pictures and one
// with nothing new; and the floor of the last with and without read-ahead.
void register_cold_benchmarks(const SpeedFolders& f) {
  const PatchFolder& reference = f.patch_folders.at(settings.reference_mib);
  const std::vector<std::string>& sources = reference.source_paths;
  auto drop_floor = [&f, &reference] {
    drop_folder_pages(reference.folder, f.floor_archive, reference.source_paths);
  };
  configure(benchmark::RegisterBenchmark("cold/first_in_turns", [&f, &reference, sources, drop_floor](benchmark::State& state) {
    StdoutRedirect quiet(null_device());
    wait_for_the_disk();
    bool floor_first = false;
    std::string folder = f.first_run_folder;
    for (auto _ : state) {
      state.PauseTiming();
      put_target_bytes_back(f.first_run_originals);
      put_target_bytes_back(f.floor_originals);
      state.ResumeTiming();
      turns("cold/first", [folder] { patch_in_process(folder); },
                 [folder, sources] { drop_folder_pages(folder, folder + "/rm384a.dat", sources); },
                 "cold/floor_first",
                 [&f, &reference] { return floor_patch(reference, f.floor_archive, FIRST_RUN_FLOOR); },
                 drop_floor, floor_first = !floor_first, state);
    }
  }), 3.0);
  std::string other = f.other_pictures_folder;
  configure(benchmark::RegisterBenchmark("cold/other_pictures_in_turns", [&f, &reference, sources, other, drop_floor](benchmark::State& state) {
    StdoutRedirect quiet(null_device());
    wait_for_the_disk();
    unsigned turn = 0;
    for (auto _ : state) {
      use_pictures(other, turn % 2 ? "weather-b" : "weather-a");
      turns("cold/other_pictures", [other] { patch_in_process(other); },
                 [other, sources] { drop_folder_pages(other, other + "/rm384a.dat", sources); },
                 "cold/floor_other_pictures",
                 [&f, &reference] { return floor_patch(reference, f.floor_archive, OTHER_PICTURES_FLOOR); },
                 drop_floor, (turn / 2) % 2 == 1, state);
      ++turn;
    }
  }), 3.0);
  std::string same = reference.folder;
  configure(benchmark::RegisterBenchmark("cold/nothing_new_in_turns", [&f, &reference, sources, same, drop_floor](benchmark::State& state) {
    StdoutRedirect quiet(null_device());
    if (!prepare_nothing_new_floor(reference, f.floor_archive)) state.SkipWithError("floor patch failed");
    wait_for_the_disk();
    bool floor_first = false;
    for (auto _ : state) {
      floor_first = !floor_first;
      turns("cold/nothing_new", [same] { patch_in_process(same); },
                 [same, sources] { drop_folder_pages(same, same + "/rm384a.dat", sources); },
                 "cold/floor_nothing_new",
                 [&f, &reference] { return floor_patch(reference, f.floor_archive, NOTHING_NEW_FLOOR); },
                 drop_floor, floor_first, state);
      // Decoding and writing only, and the same asking the system to read
      // ahead the sources, as the runs do, or the target entries too: what
      // each is worth.
      const struct {
        FloorSteps::ReadAhead what;
        const char* name;
      } aheads[] = {{FloorSteps::ReadAhead::Nothing, "cold/floor_decode_write"},
                    {FloorSteps::ReadAhead::Sources, "cold/floor_decode_write_sources_ahead"},
                    {FloorSteps::ReadAhead::SourcesAndEntries, "cold/floor_decode_write_all_ahead"}};
      for (int i = 0; i < 3; ++i) {
        const auto& ahead = aheads[floor_first ? i : 2 - i];
        FloorSteps steps;
        steps.read_ahead = ahead.what;
        drop_floor();
        auto start = std::chrono::steady_clock::now();
        if (!floor_patch(reference, f.floor_archive, steps)) state.SkipWithError("floor patch failed");
        turn_times[ahead.name].push_back(milliseconds_since(start));
      }
    }
  }), 3.0);
}

void register_patch_benchmarks(const SpeedFolders& f) {
  const PatchFolder& reference = f.patch_folders.at(settings.reference_mib);
  FloorSteps checksum, to_disk;
  checksum.checksum_targets = true;
  to_disk.to_disk = true;
  const struct {
    const char* name;
    FloorSteps steps;
  } floors[] = {{"patch_run/floor", checksum},
                {"patch_run/floor_decode_write", FloorSteps{}},
                {"patch_run/floor_to_disk", to_disk}};
  for (const auto& floor : floors) {
    FloorSteps steps = floor.steps;
    configure(benchmark::RegisterBenchmark(floor.name, [&f, &reference, steps](benchmark::State& state) {
      for (auto _ : state)
        if (!floor_patch(reference, f.floor_archive, steps)) state.SkipWithError("floor patch failed");
    }));
  }
  // The durable runs wait for the disk, whose speed on a shared machine
  // drifts from one second to the next: each is timed in turns with its
  // floor, and the rows compare the medians.
  configure(benchmark::RegisterBenchmark("patch_run/first_in_turns", [&f, &reference](benchmark::State& state) {
    StdoutRedirect quiet(null_device());
    wait_for_the_disk();
    bool floor_first = false;
    for (auto _ : state) {
      state.PauseTiming();
      put_target_bytes_back(f.first_run_originals);
      put_target_bytes_back(f.floor_originals);
      state.ResumeTiming();
      in_turns("patch_run/first", [&f] { patch_in_process(f.first_run_folder); },
               "patch_run/floor_first",
               [&f, &reference] { return floor_patch(reference, f.floor_archive, FIRST_RUN_FLOOR); },
               floor_first = !floor_first, state);
      // The same floor without the checksums, from the same start.
      state.PauseTiming();
      put_target_bytes_back(f.floor_originals);
      state.ResumeTiming();
      time_floor("patch_run/floor_first_no_checksums", reference, f.floor_archive,
                 FIRST_RUN_STEPS_BUT_CHECKSUMS, state);
    }
  }), 3.0);
  std::string other_folder = f.other_pictures_folder;
  configure(benchmark::RegisterBenchmark("patch_run/other_pictures_in_turns", [&f, &reference, other_folder](benchmark::State& state) {
    StdoutRedirect quiet(null_device());
    wait_for_the_disk();
    unsigned turn = 0;
    for (auto _ : state) {
      // Each set of pictures in turn, each after and before the floor.
      use_pictures(other_folder, turn % 2 ? "weather-b" : "weather-a");
      in_turns("patch_run/other_pictures", [other_folder] { patch_in_process(other_folder); },
               "patch_run/floor_other_pictures",
               [&f, &reference] { return floor_patch(reference, f.floor_archive, OTHER_PICTURES_FLOOR); },
               (turn / 2) % 2 == 1, state);
      time_floor("patch_run/floor_other_pictures_no_checksums", reference, f.floor_archive,
                 OTHER_PICTURES_STEPS_BUT_CHECKSUMS, state);
      ++turn;
    }
  }), 3.0);
  // With the pictures of the last run, in turns with its floor, as the
  // durable runs are timed.
  std::string same = reference.folder;
  configure(benchmark::RegisterBenchmark("patch_run/nothing_new_in_turns", [&f, &reference, same](benchmark::State& state) {
    StdoutRedirect quiet(null_device());
    if (!prepare_nothing_new_floor(reference, f.floor_archive)) state.SkipWithError("floor patch failed");
    bool floor_first = false;
    for (auto _ : state)
      in_turns("patch_run/nothing_new", [same] { patch_in_process(same); },
               "patch_run/floor_nothing_new",
               [&f, &reference] { return floor_patch(reference, f.floor_archive, NOTHING_NEW_FLOOR); },
               floor_first = !floor_first, state);
  }), 3.0);
  register_cold_benchmarks(f);
  for (const ChunkLoad& load : f.chunk_loads)
    for (bool unknown : {false, true}) {
      std::string name = std::string(load.name) + (unknown ? "/unknown" : "/own");
      std::string folder = unknown ? load.unknown_folder : load.folder;
      configure(benchmark::RegisterBenchmark(name.c_str(), [folder](benchmark::State& state) {
        StdoutRedirect quiet(null_device());
        for (auto _ : state) patch_in_process(folder);
      }));
    }
  for (const auto& [size, folder] : f.patch_folders) {
    std::string own_name = "patch_run/own/" + std::to_string(size) + "MiB";
    std::string copy_name = "copy_archive/" + std::to_string(size) + "MiB";
    std::string patch_folder = folder.folder;
    configure(benchmark::RegisterBenchmark(own_name.c_str(), [patch_folder](benchmark::State& state) {
      StdoutRedirect quiet(null_device());  // the runs' lines go nowhere
      for (auto _ : state) patch_in_process(patch_folder);
    }));
    configure(benchmark::RegisterBenchmark(copy_name.c_str(), [patch_folder](benchmark::State& state) {
      for (auto _ : state) copy_file(patch_folder + "/rm384a.dat", patch_folder + "/copy.dat");
      std::remove((patch_folder + "/copy.dat").c_str());
    }));
  }
}

// A row of a time against its floor's: judged against `limit`, or not
// judged (limit 0) with `target` saying what the row shows.
struct Comparison {
  std::string what;
  std::string own, floor;  // the times' names
  double limit;
  const char* target;  // "at most 1.00" when judged
};

std::vector<Row> speed_rows(std::map<std::string, double>& t) {
  char list[64];
  std::snprintf(list, sizeof list, "Index load in process, %u records, %s list",
                unsigned(settings.list_records),
                mib(double(settings.list_records) * (9 + 255)).c_str());
  const std::string reference_mib = std::to_string(settings.reference_mib);
  const std::string reference_own = "patch_run/own/" + reference_mib + "MiB";
  const std::string ahead = "Decoding and writing only, cold, asking the system at the start to read ahead ";
  const Comparison comparisons[] = {
      {list, "index_load/own", "index_load/floor", 0.35, "at most 0.35"},
      {"Index load, whole program", "index_program/own", "index_program/floor", 0.5, "at most 0.5"},
      {"Patch run, 32 targets, " + reference_mib + " MiB archive", reference_own, "patch_run/floor",
       1.1, "at most 1.1"},
      // A later run, every original saved, with the pictures it wrote last
      // time: against a floor with no undo work at all, and against one that
      // also puts the archive on the disk, as a run that writes must before
      // it records what it wrote.
      {"Later patch run against decoding and writing only", reference_own,
       "patch_run/floor_decode_write", 1.05, "at most 1.05"},
      {"Later patch run against decoding, writing and putting the archive on the disk",
       reference_own, "patch_run/floor_to_disk", 1.05, "at most 1.05"},
      // Each durable run against the floor of the steps the rules require of
      // it (bench/floors.h), in turns.
      {"Later patch run with nothing new against reading the undo file's state, then decoding each block and comparing it with the entry's, in turns",
       "patch_run/nothing_new", "patch_run/floor_nothing_new", 1.0, "at most 1.00"},
      {"Later patch run with other pictures against reading and checksumming the entries, forcing a 4 KiB record, decoding and checksumming, writing, putting the archive on the disk and forcing a second record",
       "patch_run/other_pictures", "patch_run/floor_other_pictures", 1.0, "at most 1.00"},
      {"First patch run against saving and checksumming the originals in a new file made under another name, forced, renamed onto a free name and its folder forced, then decoding and checksumming, writing, putting the archive on the disk and forcing a 4 KiB record",
       "patch_run/first", "patch_run/floor_first", 1.0, "at most 1.00"},
      // What the rules' checksums cost: the same floors without the CRC-32
      // of each original kept and each picture written.
      {"First patch run against its floor without checksumming the originals it keeps and the pictures it writes",
       "patch_run/first", "patch_run/floor_first_no_checksums", 0,
       "none: what the checksums the rules ask for cost"},
      {"Later patch run with other pictures against its floor without checksumming the pictures it writes",
       "patch_run/other_pictures", "patch_run/floor_other_pictures_no_checksums", 0,
       "none: what the checksums the rules ask for cost"},
      // The same three runs cold: every file they read out of the cache
      // first, run and floor alike.
      {"First patch run, cold, against its floor, cold", "cold/first", "cold/floor_first", 1.0,
       "at most 1.00"},
      {"Later patch run with other pictures, cold, against its floor, cold", "cold/other_pictures",
       "cold/floor_other_pictures", 1.0, "at most 1.00"},
      {"Later patch run with nothing new, cold, against its floor, cold", "cold/nothing_new",
       "cold/floor_nothing_new", 1.0, "at most 1.00"},
      {"Later patch run with nothing new, cold, against decoding and writing only, cold",
       "cold/nothing_new", "cold/floor_decode_write", 0, "none"},
      {ahead + "every source (as the runs do), against the same without",
       "cold/floor_decode_write_sources_ahead", "cold/floor_decode_write", 0,
       "none: what reading ahead is worth cold"},
      {ahead + "every source and target entry, against the same without",
       "cold/floor_decode_write_all_ahead", "cold/floor_decode_write", 0,
       "none: why the runs do not ask for the entries"},
  };
  std::vector<Row> rows;
  for (const Comparison& c : comparisons) {
    double ratio = t[c.own] / t[c.floor];
    bool met = c.limit == 0 || ratio <= c.limit;
    std::string target = c.target;
    if (c.limit != 0) target += " " + mark(met);
    rows.push_back({"| " + c.what + " | " + ms(t[c.own]) + " | " + ms(t[c.floor]) + " | " +
                        two_places(ratio) + " | " + target + " |",
                    met});
  }
  return rows;
}

// The way the program checksums stored bytes, against the ways it does not
// take: rows that show the choice, with no target.
std::vector<Row> checksum_rows(std::map<std::string, double>& t) {
  std::vector<Row> rows;
  char text[320];
  const char* size = settings.short_mode ? "1 MiB" : "6 MiB";
  for (const auto& [floor, words] :
       {std::pair<const char*, const char*>{"checksum/xor_pass", "an XOR pass into a copy, then libdeflate's CRC-32"},
        {"checksum/xor_pass_zlib", "an XOR pass into a copy, then zlib's crc32"}}) {
    std::snprintf(text, sizeof text, "| CRC-32 of %s stored XOR a key, in the %zu KiB pieces a run reads: libdeflate's over the stored bytes, corrected by the key's run, against %s | %s | %s | %.2f | none: the way chosen |",
                  size, PIECE >> 10, words, ms(t["checksum/keyed"]).c_str(), ms(t[floor]).c_str(),
                  t["checksum/keyed"] / t[floor]);
    rows.push_back({text, true});
  }
  return rows;
}

// What a run costs with sources full of chunks whose contents are never
// used: what their bytes cost, as the same bytes under a type libpng does
// not know, not what the chunks would inflate to.
std::vector<Row> chunk_rows(std::map<std::string, double>& t, const SpeedFolders& f) {
  std::vector<Row> rows;
  char text[400];
  for (const ChunkLoad& load : f.chunk_loads) {
    std::string own = std::string(load.name) + "/own", unknown = std::string(load.name) + "/unknown";
    double ratio = t[own] / t[unknown];
    double source_mib = (double(load.data.size()) + 12) * load.count / (1 << 20);
    bool profile = std::strcmp(load.type, "iCCP") == 0;
    std::snprintf(text, sizeof text,
                  "| Later patch run, 32 sources each with %d %s chunk%s (%.1f MiB) %s 7.9 MB, against "
                  "the same sources with those chunks of a type libpng does not know | %s | %s | %.2f | at most 2 %s |",
                  load.count, load.type, load.count == 1 ? "" : "s", source_mib,
                  profile ? "of colour profiles whose headers pass, each claiming" : "each inflating to",
                  ms(t[own]).c_str(), ms(t[unknown]).c_str(), ratio, mark(ratio <= 2).c_str());
    rows.push_back({text, ratio <= 2});
  }
  return rows;
}

void print_archive_size_table(std::map<std::string, double>& t) {
  std::printf("\n| Archive size | Patch run | Copying the archive once |\n|---|---|---|\n");
  for (uint64_t size : settings.archive_mib)
    std::printf("| %llu MiB | %s | %s |\n", (unsigned long long)size,
                ms(t["patch_run/own/" + std::to_string(size) + "MiB"]).c_str(),
                ms(t["copy_archive/" + std::to_string(size) + "MiB"]).c_str());
}

double peak_mib(const std::string& program, const std::string& folder) {
  ProgramRun run = run_program({PEAK_MEMORY_PROGRAM, program}, folder);
  return std::atof(run.out.c_str()) / 1024;
}

// Peak memory of whole runs: the largest list with every target and source,
// against the same run by a program that holds the whole list; and the
// sparse list whose header announces 3.75 GiB.
std::vector<Row> memory_rows(std::map<std::string, double>& t, const SpeedFolders& f) {
  std::string memory_folder = make_folder("memory");
  write_patch_folder(memory_folder, 64ull << 20, uint16_t(settings.list_records - 32));
  double own = peak_mib(PATCHER_BASE_PROGRAM, memory_folder);
  double whole_list = peak_mib(WHOLE_LIST_PROGRAM, memory_folder);
  double sparse = peak_mib(PATCHER_BASE_PROGRAM, f.sparse_folder);
  double sparse_ms = t["sparse_list_program/own"];
  std::vector<Row> rows;
  char text[256];
  bool half = own <= whole_list / 2;
  std::snprintf(text, sizeof text,
                "| Full run, %u records with 255-byte names | %.1f MiB | %.1f MiB | %.2f | at most 0.5 %s |",
                unsigned(settings.list_records), own, whole_list, own / whole_list, mark(half).c_str());
  rows.push_back({text, half});
  bool sparse_met = sparse < 16 && sparse_ms < 1000;
  std::snprintf(text, sizeof text,
                "| Full run, %.2f GiB list announced, 33 records at its start | %.1f MiB, %s | | | under 16 MiB and 1 s %s |",
                settings.sparse_list_length / double(1u << 30), sparse, ms(sparse_ms).c_str(),
                mark(sparse_met).c_str());
  rows.push_back({text, sparse_met});
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--short") == 0) settings.short_mode = true;
    else args.push_back(argv[i]);
  }
  if (settings.short_mode) {
    settings.list_records = 2000;
    settings.archive_mib = {8, 16, 32};  // the targets alone take 6 MiB
    settings.reference_mib = 8;
    settings.sparse_list_length = 64u << 20;
  }
  TempFolder root;
  scratch = &root;
  SpeedFolders folders = make_speed_folders();
  register_index_benchmarks(folders);
  register_patch_benchmarks(folders);
  register_checksum_benchmarks();

  // Only a full run measures every row; a filtered or short one proves it works.
  settings.judged = !settings.short_mode && args.size() == 1;
  int bench_argc = static_cast<int>(args.size());
  benchmark::Initialize(&bench_argc, args.data());
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  for (const auto& [name, times] : turn_times) reporter.milliseconds[name] = median(times);
  std::vector<Row> speed = speed_rows(reporter.milliseconds);
  for (const Row& row : chunk_rows(reporter.milliseconds, folders)) speed.push_back(row);
  for (const Row& row : checksum_rows(reporter.milliseconds)) speed.push_back(row);
  std::vector<Row> memory = memory_rows(reporter.milliseconds, folders);
  std::printf("\n| Measure | Own | Floor | Own / floor | Target |\n|---|---|---|---|---|\n");
  for (const Row& row : speed) std::printf("%s\n", row.text.c_str());
  print_archive_size_table(reporter.milliseconds);
  std::printf("\n| Peak memory | Own | Holding the whole list | Own / whole list | Target |\n"
              "|---|---|---|---|---|\n");
  for (const Row& row : memory) std::printf("%s\n", row.text.c_str());

  bool all_met = true;
  for (const std::vector<Row>* rows : {&speed, &memory})
    for (const Row& row : *rows) all_met = all_met && row.met;
  if (settings.judged && !all_met) {
    std::printf("\nA target was missed.\n");
    return 1;
  }
  return 0;
}
