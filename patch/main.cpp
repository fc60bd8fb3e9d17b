#include "patch/patch_run.h"

// The two programs differ only in the names of the PNG sources they read.
#ifdef WEATHER_NAME_SOURCES_EN
constexpr const char* SOURCE_NAME_SUFFIX = "en";
#else
constexpr const char* SOURCE_NAME_SUFFIX = "";
#endif

int main() { return patch_run(SOURCE_NAME_SUFFIX); }
