#pragma once

#include <cstddef>
#include <cstdint>

// zlib's CRC-32 over many megabytes a run, folded by carry-less
// multiplication where the processor has it: sixteen bytes a lane, about
// three times zlib's own speed, or two lanes a register where it multiplies
// both at once, about six times.

enum class FoldingWidth { None, SixteenBytes, ThirtyTwoBytes };

/// Whether this processor can fold so (None: zlib's own, everywhere).
bool folds_with(FoldingWidth width);

/// Continues `crc` (zlib's convention: 0 to start) over `length` bytes,
/// each taken XOR `xor_key` as it is read (an archive entry's bytes as the
/// application reads them, without a pass of their own), the widest way
/// the processor folds; zlib's own for short stretches.
uint32_t crc32_by_folding(uint32_t crc, const uint8_t* bytes, size_t length, uint8_t xor_key = 0);

/// The same, folded `width` bytes at a time, which the processor must have.
uint32_t crc32_folded_with(FoldingWidth width, uint32_t crc, const uint8_t* bytes, size_t length,
                           uint8_t xor_key = 0);
