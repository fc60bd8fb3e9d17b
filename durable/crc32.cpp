#include "durable/crc32.h"

#include <libdeflate.h>
#include <zlib.h>

namespace {

// The CRC-32 of `length` bytes all `byte`, joined up by doubling. zlib's
// join by a length multiplies by an operator of that length, and the
// operator of twice a length is its square, so each of the log2 steps is a
// few multiplications, not a new operator each.
uint32_t crc32_of_run(uint8_t byte, uint64_t length) {
  uint32_t run = 0;  // of the bytes taken so far
  uint32_t piece = crc32_continue(0, &byte, 1);
  uLong piece_operator = crc32_combine_gen(1);
  while (length != 0) {
    if (length & 1) run = static_cast<uint32_t>(crc32_combine_op(run, piece, piece_operator));
    length >>= 1;
    if (length == 0) break;
    piece = static_cast<uint32_t>(crc32_combine_op(piece, piece, piece_operator));
    piece_operator = crc32_combine_op(piece_operator, 0, piece_operator);
  }
  return run;
}

}  // namespace

uint32_t crc32_start() { return 0; }

uint32_t crc32_continue(uint32_t crc, const uint8_t* bytes, size_t length) {
  return length == 0 ? crc : libdeflate_crc32(crc, bytes, length);
}

uint32_t crc32_continue_xored(uint32_t crc, const uint8_t* bytes, size_t length, uint8_t key) {
  // The CRC-32 is affine in the bytes: for bytes of one length, taking each
  // XOR the key changes it by the CRC-32 of the key's run XOR that of as
  // many zeros, whatever the bytes and the running value.
  uint32_t stored = crc32_continue(crc, bytes, length);
  if (key == 0 || length == 0) return stored;
  return stored ^ crc32_of_run(key, length) ^ crc32_of_run(0, length);
}

uint32_t crc32_join(uint32_t crc_a, uint32_t crc_b, uint64_t length_b) {
  // A stretch is at most 64 MiB and 17 bytes: a z_off_t holds it everywhere.
  return static_cast<uint32_t>(crc32_combine(crc_a, crc_b, static_cast<z_off_t>(length_b)));
}
