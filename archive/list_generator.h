#pragma once

#include <cstddef>
#include <cstdint>

// The process-wide MT19937 generator that unscrambles file lists. It gives the
// reference 32-bit output sequence for a given seed.

/// Seeds the generator (reference seeding by one word) and regenerates it.
void mt_init(uint32_t seed);
/// The next 32-bit output.
uint32_t mt_next();
/// Regenerates all 624 words of the state; the next output is the block's first.
void mt_twist();

/// XORs buf[i] with the low byte of the next `len` outputs, in order. Same bytes
/// as calling mt_next() once per byte, a whole state block at a time.
void mt_xor_low_bytes(uint8_t* buf, size_t len);
