#pragma once

#include <cstdint>

// Entry data is stored with every byte XORed by one key derived from the
// entry's offset; the same operation scrambles and unscrambles.

uint8_t entry_key(uint32_t offset);
void xor_buffer(uint8_t* buf, uint8_t key, uint32_t len);
