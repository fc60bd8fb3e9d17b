#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32C (Castagnoli), which the first releases' HELD records hold of what
// a run left in an entry: read once, when such a file is converted, so a
// plain table does. SAVE records keep zlib's CRC-32, as the first release
// wrote them.

/// Continues `crc` (0 to start) over `length` bytes.
uint32_t crc32c_continue(uint32_t crc, const uint8_t* bytes, size_t length);
