#pragma once

#include <cstdint>

// Entry data is stored with every byte XORed by one key derived from the
// entry's offset; the same operation scrambles and unscrambles.

/// The key byte of an entry whose data starts at `offset`.
uint8_t entry_key(uint32_t offset);
/// XORs each of the `len` bytes at `buf` with `key` (scrambles or unscrambles).
void xor_buffer(uint8_t* buf, uint8_t key, uint32_t len);
