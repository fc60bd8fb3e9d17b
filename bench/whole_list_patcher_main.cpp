// The patch run as a program that first reads the archive's whole file list
// and holds it, as a loader without a window does: what the patcher's peak
// memory is compared with.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "archive/weather_targets.h"
#include "runs/patch_run.h"

int main() {
  std::vector<uint8_t> list;
  if (FILE* archive = std::fopen(ARCHIVE_PATH, "rb")) {
    uint8_t header[6];
    if (std::fread(header, 1, 6, archive) == 6) {
      uint32_t length = header[2] | header[3] << 8 | header[4] << 16 | uint32_t{header[5]} << 24;
      list.resize(length);
      list.resize(std::fread(list.data(), 1, length, archive));
    }
    std::fclose(archive);
  }
  int status = patch_run("");
  unsigned sum = 0;
  for (uint8_t byte : list) sum += byte;
  return status + (sum == 1u ? 1 : 0);  // keeps the list alive to the end
}
