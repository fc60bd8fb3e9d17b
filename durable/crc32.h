#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of zlib and PNG, the one checksum of the undo file's saved
// bytes: libdeflate's, which folds it at memory speed on every processor
// that has carry-less multiplication.

/// The crc32 of no bytes: where every checksum starts.
uint32_t crc32_start();
/// The crc32 of the bytes `crc` was taken over, then of `length` more.
uint32_t crc32_continue(uint32_t crc, const uint8_t* bytes, size_t length);
/// The crc32 of A then B, from crc32(A) and crc32(B) of `length_b` bytes.
uint32_t crc32_join(uint32_t crc_a, uint32_t crc_b, uint64_t length_b);

/// The same over `length` bytes each taken XOR `key`: an entry's bytes as
/// the application reads them, from the bytes as stored.
uint32_t crc32_continue_xored(uint32_t crc, const uint8_t* bytes, size_t length, uint8_t key);
