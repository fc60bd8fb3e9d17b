#pragma once

#include <cstddef>
#include <cstdint>

// zlib's CRC-32, the checksum of every SAVE record, over many megabytes on a
// first run: folded sixteen bytes at a time by carry-less multiplication where
// the processor has it, about three times zlib's own speed.

/// Continues `crc` (zlib's convention: 0 to start) over `length` bytes,
/// each taken XOR `xor_key` as it is read (an archive entry's bytes as the
/// application reads them, without a pass of their own); zlib's own crc32
/// where the processor cannot fold, and for short stretches.
uint32_t crc32_by_folding(uint32_t crc, const uint8_t* bytes, size_t length, uint8_t xor_key = 0);
