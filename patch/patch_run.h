#pragma once

#include <cstdio>

constexpr const char* ARCHIVE_PATH = "rm384a.dat";

/// Prints "Opening rm384a.dat ... ", loads the index into current_index and
/// opens the archive for update; prints "OK" and gives the stream, or prints
/// why not ("Could not load data file." or "Could not open data file for
/// writing.") and gives none.
FILE* open_archive_for_update();

/// The whole run in the working directory: loads the archive index, saves the
/// originals it may overwrite, then tries every target in order with the PNG
/// sources weather/weatherName<NNN><source_suffix>.png and
/// weather/weatherNameB<NNN><source_suffix>.png. Always gives exit status 0.
int patch_run(const char* source_suffix);
