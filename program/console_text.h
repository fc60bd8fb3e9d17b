#pragma once

#include <cstddef>

// Text that must reach the user's console as typed, whatever its code page:
// a folder name such as "Spiele Ä ü 日本".

/// The working folder's name in UTF-8 into `name` (empty when it cannot be
/// told).
void working_folder_name(char* name, size_t size);

/// Prints UTF-8 text: on a Windows console as wide characters, elsewhere as
/// it is.
void print_console_text(const char* utf8);

/// The columns a line may fill in the console of the standard output
/// without wrapping there; LINE_WIDTH when that is no console.
int console_line_width();
