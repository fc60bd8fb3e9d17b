#pragma once

/// --check in the working directory: changes nothing, and prints for every
/// target what a patch run would do with it, the size of its source and of
/// its entry, and what the entry holds now. Exit status 1 when a source that
/// is there would not be written (or nothing can be checked), else 0.
int check_run(const char* source_suffix);
