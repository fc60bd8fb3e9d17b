#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32C (Castagnoli) of what a run left in an entry: checked on every run
// over every target, so it runs at memory speed, on the processor's own
// instruction where there is one. SAVE records keep zlib's CRC-32, as the
// first release wrote them.

/// Continues `crc` (0 to start) over `length` bytes.
uint32_t crc32c_continue(uint32_t crc, const uint8_t* bytes, size_t length);

/// The same by table only: what every processor computes, for the tests.
uint32_t crc32c_by_table(uint32_t crc, const uint8_t* bytes, size_t length);
