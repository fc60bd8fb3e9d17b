// Measures the patcher against the floor of its own job, in one run, and
// prints the ratios. `--short` makes small inputs and runs each case once,
// to prove the benchmarks work.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "archive/archive_index.h"
#include "bench_folders.h"
#include "floors.h"
#include "patch/patch_run.h"
#include "support/files.h"
#include "support/run_program.h"

namespace {

struct Settings {
  bool short_mode = false;
  uint16_t list_records = 32767;
  std::vector<uint64_t> archive_mib{16, 256, 1024};
  uint64_t reference_mib = 256;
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

// Stdout of the in-process patch runs goes nowhere.
struct QuietStdout {
  int saved;
  QuietStdout() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~QuietStdout() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

void patch_in_process(const std::string& folder) {
  char previous[4096];
  if (getcwd(previous, sizeof previous) == nullptr || chdir(folder.c_str()) != 0) std::abort();
  patch_run("");
  if (chdir(previous) != 0) std::abort();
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
  std::map<std::string, double> milliseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      milliseconds[run.run_name.function_name] =
          run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

benchmark::internal::Benchmark* configure(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  if (settings.short_mode) b->Iterations(1);
  else b->MinTime(1.0);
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

std::string ratio(double own, double floor) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", own / floor);
  return text;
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
  }
  const std::string patcher = PATCHER_BASE_PROGRAM, index_floor = INDEX_FLOOR_PROGRAM;
  TempFolder root;
  scratch = &root;

  std::string list_folder = make_folder("large-list");
  std::string list_archive = list_folder + "/rm384a.dat";
  write_large_list_archive(list_archive, settings.list_records);
  uint64_t list_bytes = uint64_t{settings.list_records} * (9 + 255);

  std::map<uint64_t, PatchFolder> patch_folders;
  for (uint64_t size : settings.archive_mib)
    patch_folders[size] = write_patch_folder(make_folder("patch-" + std::to_string(size)), size << 20, 0);
  const PatchFolder& reference = patch_folders[settings.reference_mib];
  std::string floor_archive = reference.folder + "/floor-copy.dat";
  copy_file(reference.folder + "/rm384a.dat", floor_archive);

  configure(benchmark::RegisterBenchmark("index_load/own", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(load_archive_index(list_archive.c_str()));
  }));
  configure(benchmark::RegisterBenchmark("index_load/floor", [&](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(floor_index_load(list_archive.c_str()));
  }));
  configure(benchmark::RegisterBenchmark("index_program/own", [&](benchmark::State& state) {
    for (auto _ : state) run_program({patcher}, list_folder);
  }));
  configure(benchmark::RegisterBenchmark("index_program/floor", [&](benchmark::State& state) {
    for (auto _ : state) run_program({index_floor, "rm384a.dat"}, list_folder);
  }));
  configure(benchmark::RegisterBenchmark("patch_run/floor", [&](benchmark::State& state) {
    for (auto _ : state)
      if (!floor_patch(reference, floor_archive)) state.SkipWithError("floor patch failed");
  }));
  for (auto& [size, folder] : patch_folders) {
    std::string own_name = "patch_run/own/" + std::to_string(size) + "MiB";
    std::string copy_name = "copy_archive/" + std::to_string(size) + "MiB";
    std::string patch_folder = folder.folder;
    configure(benchmark::RegisterBenchmark(own_name.c_str(), [patch_folder](benchmark::State& state) {
      QuietStdout quiet;
      for (auto _ : state) patch_in_process(patch_folder);
    }));
    configure(benchmark::RegisterBenchmark(copy_name.c_str(), [patch_folder](benchmark::State& state) {
      for (auto _ : state) copy_file(patch_folder + "/rm384a.dat", patch_folder + "/copy.dat");
      std::remove((patch_folder + "/copy.dat").c_str());
    }));
  }

  int bench_argc = static_cast<int>(args.size());
  benchmark::Initialize(&bench_argc, args.data());
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Peak memory of a whole run: the largest list, every target, every source.
  std::string memory_folder = make_folder("memory");
  write_patch_folder(memory_folder, 64ull << 20, uint16_t(settings.list_records - 32));
  ProgramRun memory_run = run_program({PEAK_MEMORY_PROGRAM, patcher}, memory_folder);
  double peak_bytes = std::atof(memory_run.out.c_str()) * 1024;
  double parts = double(list_bytes) + double(settings.list_records) * sizeof(ArchiveEntry) +
                 1024.0 * 256 * 4;

  auto& t = reporter.milliseconds;
  std::string reference_own = "patch_run/own/" + std::to_string(settings.reference_mib) + "MiB";
  std::printf("\n| Measure | Own | Floor | Own / floor | Target |\n|---|---|---|---|---|\n");
  std::printf("| Index load in process, %u records, %s list | %s | %s | %s | at most 0.35 |\n",
              unsigned(settings.list_records), mib(double(list_bytes)).c_str(),
              ms(t["index_load/own"]).c_str(), ms(t["index_load/floor"]).c_str(),
              ratio(t["index_load/own"], t["index_load/floor"]).c_str());
  std::printf("| Index load, whole program | %s | %s | %s | at most 0.5 |\n",
              ms(t["index_program/own"]).c_str(), ms(t["index_program/floor"]).c_str(),
              ratio(t["index_program/own"], t["index_program/floor"]).c_str());
  std::printf("| Patch run, 32 targets, %llu MiB archive | %s | %s | %s | at most 1.1 |\n",
              (unsigned long long)settings.reference_mib, ms(t[reference_own]).c_str(),
              ms(t["patch_run/floor"]).c_str(), ratio(t[reference_own], t["patch_run/floor"]).c_str());
  std::printf("\n| Archive size | Patch run | Copying the archive once |\n|---|---|---|\n");
  for (uint64_t size : settings.archive_mib)
    std::printf("| %llu MiB | %s | %s |\n", (unsigned long long)size,
                ms(t["patch_run/own/" + std::to_string(size) + "MiB"]).c_str(),
                ms(t["copy_archive/" + std::to_string(size) + "MiB"]).c_str());
  std::printf("\n| Peak memory of a full run | Parts: list + entry array + largest block | Limit |\n"
              "|---|---|---|\n| %s | %s | %s |\n",
              mib(peak_bytes).c_str(), mib(parts).c_str(),
              mib(parts + (8 << 20)).c_str());
  return 0;
}
