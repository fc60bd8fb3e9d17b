#pragma once

#include <cstdint>

// Undoes both scrambling passes over a file list of `length` bytes in place:
// the generator pass seeded with length + 6, then the additive chain pass.
void unscramble_file_list(uint8_t* list, uint32_t length);
