#pragma once

#include "runs/run_report.h"

/// The whole run in the working directory: loads the archive index, saves the
/// originals it may overwrite, then tries every target in order with the PNG
/// sources weather/weatherName<NNN><source_suffix>.png and
/// weather/weatherNameB<NNN><source_suffix>.png. Always gives exit status 0.
/// `report`, when given, tells how it went.
int patch_run(const char* source_suffix, RunReport* report = nullptr);
