#include "patch/patch_run.h"
#include "patch/standard_streams.h"

// The two programs differ only in the names of the PNG sources they read.
#ifdef WEATHER_NAME_SOURCES_EN
constexpr const char* SOURCE_NAME_SUFFIX = "en";
#else
constexpr const char* SOURCE_NAME_SUFFIX = "";
#endif

int main() {
  // Without its standard streams the archive could be opened as one of them
  // and receive every message: then nothing is opened at all.
  if (!ensure_standard_streams_open()) return 1;
  return patch_run(SOURCE_NAME_SUFFIX);
}
