/*
 * Builds pixel patterns from fixed arithmetic, has libpng encode them into a byte vector, and
 * edits the encoded bytes chunk by chunk. A PngPicture carries shape and samples from the two
 * picture makers to encode_png, and to bgra_block, which derives the expected pixels from the same
 * samples. find_chunk gives the offset at which other functions cut, damage or insert. zlib_stream
 * and colour_profile_header make payloads for such chunks. A libpng error, a zlib stream error or
 * an absent chunk to edit ends the process through abort.
 */
#include "support/png_writer.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

// Any value not listed counts as 4 channels, 6 (RGBA) among them. A palette pixel has one channel,
// its index.
unsigned channels_of(int color_type) {
  switch (color_type) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    default: return 4;
  }
}

// Each sample is mixed from its position and the seed, so equal arguments give equal pictures.
// Below 8 bits one channel is taken for granted: such a picture must be grey or palette.
PngPicture make_picture(uint32_t width, uint32_t height, int color_type, int bit_depth,
                        unsigned seed) {
  PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.color_type = color_type;
  picture.bit_depth = bit_depth;
  unsigned channels = channels_of(color_type);
  if (bit_depth < 8) {
    // Packed rows; palette indices stay below the 4 colours the writer sets.
    size_t row_bytes = (size_t{width} * bit_depth + 7) / 8;
    unsigned mask = (1u << bit_depth) - 1;
    // At 4 bits the mask would be 15 and let through index 9; cut to 3, each 4-bit field holds 0
    // to 3.
    if (color_type == 3 && mask > 3) mask = 3;
    for (uint32_t y = 0; y < height; ++y)
      for (size_t b = 0; b < row_bytes; ++b) {
        uint32_t mix = (uint32_t(b) * 2654435761u) ^ (y * 40503u) ^ (seed * 7919u);
        uint8_t byte = 0;
        // Takes the low byte of mix field by field, lowest first, and shifts each in from the
        // right: at 2 bits, 0xE4 holds 0, 1, 2, 3 and becomes 0x1B.
        for (int bit = 0; bit < 8; bit += bit_depth)
          byte = static_cast<uint8_t>(byte << bit_depth | ((mix >> bit) & mask));
        picture.samples.push_back(byte);
      }
    return picture;
  }
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (unsigned c = 0; c < channels; ++c) {
        uint32_t mix = (x * 2654435761u) ^ (y * 40503u) ^ (c * 977u) ^ (seed * 7919u);
        uint8_t high = static_cast<uint8_t>(mix ^ (mix >> 13) ^ (mix >> 24));
        if (color_type == 3) high %= 4;  // palette index
        picture.samples.push_back(high);
        // The cast keeps the value modulo 256: x + c = 7 gives 255 - 259 = -4, stored as 252.
        if (bit_depth == 16) picture.samples.push_back(static_cast<uint8_t>(0xFF - (x + c) * 37));
      }
  return picture;
}

PngPicture make_banded_picture(uint32_t width, uint32_t height, unsigned seed) {
  PngPicture picture;
  picture.width = width;
  picture.height = height;
  picture.samples.resize(size_t{width} * height * 4);
  uint8_t* at = picture.samples.data();
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // x / 64 is the same for pixels 0 to 63, so a row repeats one four-byte pixel until the next
      // band.
      uint32_t band = (x / 64) * 2654435761u ^ (y * 40503u) ^ (seed * 7919u);
      for (unsigned c = 0; c < 4; ++c) *at++ = static_cast<uint8_t>(band >> (8 * c));
    }
  return picture;
}

namespace {

void append_to_vector(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Given a null flush function, libpng would use its own, which takes the io pointer for a FILE*;
// here that pointer is a vector.
void flush_nothing(png_structp) {}

// Runs under the jump point set by write_png_rows, so it owns nothing.
void write_png_body(const PngPicture* picture, png_bytep* rows, png_structp png, png_infop info,
                    std::vector<uint8_t>* out) {
  png_set_write_fn(png, out, append_to_vector, flush_nothing);
  png_set_compression_level(png, picture->compression_level);
  png_set_IHDR(png, info, picture->width, picture->height, picture->bit_depth,
               picture->color_type,
               picture->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  png_byte alphas[4] = {0, 85, 170, 255};
  if (picture->color_type == 3) {
    // A 1-bit index can name just two colours, and libpng rejects a palette larger than the bit
    // depth allows.
    int colours = picture->bit_depth == 1 ? 2 : 4;
    png_set_PLTE(png, info, palette, colours);
    if (picture->with_trns) png_set_tRNS(png, info, alphas, colours, nullptr);
  }
  // The filter flags are consecutive bits from PNG_FILTER_NONE (0x08) on: filter 2 gives 0x20,
  // PNG_FILTER_UP.
  if (picture->filter >= 0) png_set_filter(png, 0, PNG_FILTER_NONE << picture->filter);
  if (picture->with_gamma) {
    // gAMA holds the value times 100000: 1/2.2 is 0.45455.
    png_set_gAMA_fixed(png, info, 45455);
    png_time time{2026, 12, 16, 12, 0, 0};
    png_set_tIME(png, info, &time);
  }
  png_text text;
  std::memset(&text, 0, sizeof text);
  text.compression = picture->compressed_text ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
  text.key = const_cast<char*>("Comment");
  text.text = const_cast<char*>("weather name source");
  if (picture->with_text && !picture->text_after_image) png_set_text(png, info, &text, 1);
  png_write_info(png, info);
  png_write_image(png, rows);
  // Set after png_write_info, the text is left for png_write_end to write, behind the image data.
  // Text set earlier is marked as written and does not appear twice.
  if (picture->with_text && picture->text_after_image) png_set_text(png, info, &text, 1);
  png_write_end(png, info);
}

// libpng reports an error by jumping back here, so this frame must still be live while the body
// runs. The jump skips destructors, which is why the vectors belong to encode_png.
bool write_png_rows(const PngPicture* picture, png_bytep* rows, png_structp png, png_infop info,
                    std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  write_png_body(picture, rows, png, info, out);
  return true;
}

}  // namespace

// Widened before the shift, since a byte of 0x80 or more shifted by 24 would overflow an int.
uint32_t read_be32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The samples must hold height * row_bytes bytes. Rows round up to whole bytes: 5 palette pixels
// of 2 bits take (10 + 7) / 8 = 2.
std::vector<uint8_t> encode_png(const PngPicture& picture) {
  size_t row_bytes =
      (size_t{picture.width} * channels_of(picture.color_type) * picture.bit_depth + 7) / 8;
  std::vector<png_bytep> rows(picture.height);
  std::vector<uint8_t> samples = picture.samples;
  for (uint32_t y = 0; y < picture.height; ++y) rows[y] = samples.data() + y * row_bytes;
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // One check covers both creations, as info stays null when png is null.
  if (info == nullptr) std::abort();
  bool written = write_png_rows(&picture, rows.data(), png, info, &out);
  png_destroy_write_struct(&png, &info);
  if (!written) std::abort();
  return out;
}

// Needs RGBA samples of 8 or 16 bits, since below 8 the step would be 0. At 16 bits a pixel spans
// 8 bytes, and the high bytes are taken from offsets 4, 2, 0 and 6.
std::vector<uint8_t> bgra_block(const PngPicture& picture) {
  std::vector<uint8_t> block;
  size_t sample_bytes = picture.bit_depth / 8;
  for (size_t p = 0; p + 4 * sample_bytes <= picture.samples.size(); p += 4 * sample_bytes) {
    const uint8_t* pixel = picture.samples.data() + p;
    for (int c : {2, 1, 0, 3}) block.push_back(pixel[c * sample_bytes]);
  }
  return block;
}

bool find_chunk(const std::vector<uint8_t>& png, const char* type, ChunkPlace* place) {
  // The PNG signature fills the first 8 bytes. An IHDR there, 13 bytes long, puts the next chunk
  // at 8 + 12 + 13 = 33. When nothing matches, `place` is left as it was.
  size_t at = 8;
  while (at + 12 <= png.size()) {
    uint32_t length = read_be32(png.data() + at);
    if (std::memcmp(png.data() + at + 4, type, 4) == 0) {
      *place = {at, length};
      return true;
    }
    at += 12 + size_t{length};
  }
  return false;
}

void break_chunk_crc(std::vector<uint8_t>& png, const char* type) {
  ChunkPlace place;
  if (!find_chunk(png, type, &place)) std::abort();
  // The first CRC byte follows the payload. XOR with a nonzero value is sure to change it, and a
  // second call would restore it.
  png[place.start + 8 + place.length] ^= 0x5A;
}

void remove_chunk(std::vector<uint8_t>& png, const char* type) {
  ChunkPlace place;
  if (!find_chunk(png, type, &place)) std::abort();
  png.erase(png.begin() + place.start, png.begin() + place.start + 12 + place.length);
}

std::vector<uint8_t> make_chunk(const char* type, const std::string& payload) {
  std::vector<uint8_t> chunk(12 + payload.size());
  uint32_t length = static_cast<uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) chunk[i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  std::memcpy(chunk.data() + 4, type, 4);
  std::memcpy(chunk.data() + 8, payload.data(), payload.size());
  // The CRC covers type and payload but not the length field, hence the start at offset 4 and the
  // 4 extra bytes.
  uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, 4 + length));
  for (int i = 0; i < 4; ++i) chunk[8 + length + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return chunk;
}

void insert_first_chunk(std::vector<uint8_t>& png, const char* type, const std::string& payload) {
  std::vector<uint8_t> chunk = make_chunk(type, payload);
  png.insert(png.begin() + 8, chunk.begin(), chunk.end());
}

void insert_chunk_before(std::vector<uint8_t>& png, const char* before, const char* type,
                         const std::string& payload) {
  ChunkPlace place;
  if (!find_chunk(png, before, &place)) std::abort();
  std::vector<uint8_t> chunk = make_chunk(type, payload);
  // `place.start` was taken before the insertion; afterwards it is the new chunk's offset, and the
  // old chunk lies 12 + payload bytes further on.
  png.insert(png.begin() + place.start, chunk.begin(), chunk.end());
}

std::string zlib_stream(const std::string& data) { return zlib_stream(data, '\0', data.size()); }

// A head longer than `size` is cut to it. A `size` of 0 goes straight to Z_FINISH and gives a
// valid empty stream.
std::string zlib_stream(const std::string& head, char fill, size_t size) {
  z_stream stream{};
  if (deflateInit(&stream, 9) != Z_OK) std::abort();
  std::string out;
  std::vector<uint8_t> input(64 << 10), output(64 << 10);
  size_t given = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    // Refills once deflate has used up the last piece, because it still reads from `input` until
    // then. 100000 bytes go in as 65536 and 34464.
    if (stream.avail_in == 0 && given < size) {
      size_t piece = std::min(input.size(), size - given);
      for (size_t i = 0; i < piece; ++i)
        input[i] = static_cast<uint8_t>(given + i < head.size() ? head[given + i] : fill);
      given += piece;
      stream.next_in = input.data();
      stream.avail_in = static_cast<uInt>(piece);
    }
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    // Z_FINISH comes after all input is consumed and is repeated until the end, as zlib requires
    // when the output buffer fills up first.
    status = deflate(&stream, given == size && stream.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (status == Z_STREAM_ERROR) std::abort();
    out.append(reinterpret_cast<const char*>(output.data()), output.size() - stream.avail_out);
  }
  deflateEnd(&stream);
  return out;
}

namespace {

void put_be32(std::string& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
}

}  // namespace

std::string colour_profile_header(uint32_t size, const char* colour_space) {
  // 128 bytes of ICC header and a 4-byte tag count, left at 0. A `size` above 132 is just
  // recorded; the caller has to append the rest.
  std::string header(132, '\0');
  put_be32(header, 0, size);
  header[8] = 2;  // version
  std::memcpy(&header[12], "mntr", 4);
  std::memcpy(&header[16], colour_space, 4);
  std::memcpy(&header[20], "XYZ ", 4);
  std::memcpy(&header[36], "acsp", 4);
  // The coordinates are 16.16 fixed point: 0xF6D6 / 65536 is 0.9642, then 1.0 and 0.8249.
  put_be32(header, 68, 0x0000F6D6);  // the D50 white point
  put_be32(header, 72, 0x00010000);
  put_be32(header, 76, 0x0000D32D);
  return header;
}
