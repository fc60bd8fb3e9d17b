#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG sources for the tests, written with libpng's own write API, and the
// byte-level damage that a writer would never produce.

struct PngPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  int color_type = 6;  // PNG colour type: 0 grey, 2 RGB, 3 palette, 4 grey+alpha, 6 RGBA
  int bit_depth = 8;
  bool interlaced = false;
  bool with_trns = false;    // palette pictures only
  bool with_text = false;    // adds a tEXt chunk before the image data
  bool text_after_image = false;  // with_text: the chunk follows the image data
  bool compressed_text = false;   // with_text: zTXt instead of tEXt
  bool with_gamma = false;   // adds gAMA (1/2.2) and a tIME chunk
  int filter = -1;           // one PNG filter type 0..4 for every row; -1 lets libpng choose
  int compression_level = 6;
  // Rows top down; 16-bit samples big-endian; below 8 bits, rows packed.
  std::vector<uint8_t> samples;
};

unsigned channels_of(int color_type);

/// The big-endian 32-bit number at `p`, as PNG stores lengths and sizes.
uint32_t read_be32(const uint8_t* p);

/// A picture of the given shape with a deterministic pattern; in a 16-bit
/// picture each sample's high byte is the 8-bit picture's sample and the low
/// byte differs, so scaling instead of stripping would show.
PngPicture make_picture(uint32_t width, uint32_t height, int color_type = 6, int bit_depth = 8,
                        unsigned seed = 1);

/// An 8-bit RGBA picture of bands that change every row and every 64
/// pixels: every row differs, yet it compresses to almost nothing, so a
/// 4096 x 4096 picture is made, written and decoded in a fraction of what
/// noise takes.
PngPicture make_banded_picture(uint32_t width, uint32_t height, unsigned seed = 0);

std::vector<uint8_t> encode_png(const PngPicture& picture);

/// The pixel block the patcher must write for an RGBA picture: blue, green,
/// red, alpha per pixel, high bytes of 16-bit samples, not yet scrambled.
std::vector<uint8_t> bgra_block(const PngPicture& picture);

/// Chunk surgery on an encoded PNG. `start` is the offset of the chunk's
/// length field; a chunk occupies 12 + length bytes.
struct ChunkPlace {
  size_t start;
  uint32_t length;
};
bool find_chunk(const std::vector<uint8_t>& png, const char* type, ChunkPlace* place);
void break_chunk_crc(std::vector<uint8_t>& png, const char* type);
void remove_chunk(std::vector<uint8_t>& png, const char* type);
/// A whole chunk (length, type, payload, correct CRC).
std::vector<uint8_t> make_chunk(const char* type, const std::string& payload);
/// The zlib stream of `data`, as text chunks and colour profiles hold it.
std::string zlib_stream(const std::string& data);
/// The zlib stream of `head` followed by `fill` up to `size` bytes in all,
/// made without ever holding them.
std::string zlib_stream(const std::string& head, char fill, size_t size);
/// The 132-byte header of a colour profile of `size` bytes that libpng takes
/// for a valid one of `colour_space` ("RGB " or "GRAY"), its tag table empty.
std::string colour_profile_header(uint32_t size, const char* colour_space = "RGB ");
/// Inserts a chunk with a correct CRC right after the signature.
void insert_first_chunk(std::vector<uint8_t>& png, const char* type, const std::string& payload);
/// Inserts a chunk with a correct CRC just ahead of the first `before` chunk.
void insert_chunk_before(std::vector<uint8_t>& png, const char* before, const char* type,
                         const std::string& payload);
