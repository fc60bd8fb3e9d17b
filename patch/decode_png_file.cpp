#include "patch/decode_png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include "archive/file_opening.h"
#include "archive/stream_position.h"
#include "patch/png_memory_limit.h"
#include "patch/read_png_data.h"

namespace {

constexpr size_t SIGNATURE_SIZE = 8;

// Everything one decode holds. The jump frame below only fills it in, so
// nothing is lost when libpng jumps back out of the middle of a read; the
// owner releases it on every path.
struct PngRead {
  FILE* source = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngMemoryPolicy memory{};
  uint8_t* reusable = nullptr;  // the caller's, when it holds enough
  uint64_t reusable_capacity = 0;
  uint8_t* pixels = nullptr;    // allocated here, when it does not
  png_bytep* rows = nullptr;
  // The source's stream reads into this: a small source is one read, and
  // the C library need not look the file up to size a buffer of its own.
  char stream_buffer[8192];
  uint32_t width = 0;
  uint32_t height = 0;
  RefusedSource refused;  // a source refused for its colour type

  PngRead() = default;
  PngRead(const PngRead&) = delete;
  PngRead& operator=(const PngRead&) = delete;
  ~PngRead() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    delete[] pixels;
    if (source != nullptr) std::fclose(source);
  }
};

bool starts_with(const png_byte* bytes, size_t count, const char* text) {
  size_t length = std::strlen(text);
  return count >= length && std::memcmp(bytes, text, length) == 0;
}

bool printable(const png_byte* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if ((bytes[i] < 0x20 || bytes[i] > 0x7E) && bytes[i] != '\t' && bytes[i] != '\n' &&
        bytes[i] != '\r')
      return false;
  return true;
}

// What the first `count` bytes (at most the signature's 8) of a source that
// is no PNG say it is.
SourceKind kind_of_start(const png_byte* bytes, size_t count) {
  static const png_byte PNG_SIGNATURE[SIGNATURE_SIZE] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (count == 0) return SourceKind::Empty;
  if (count >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return SourceKind::Jpeg;
  if (starts_with(bytes, count, "GIF87a") || starts_with(bytes, count, "GIF89a"))
    return SourceKind::Gif;
  if (starts_with(bytes, count, "RIFF")) return SourceKind::Riff;
  // A BMP's file size follows its "BM", and some of those bytes are no
  // letters; text that happens to start so stays text.
  if (printable(bytes, count)) return SourceKind::Text;
  if (starts_with(bytes, count, "BM")) return SourceKind::Bmp;
  if (count < SIGNATURE_SIZE)
    return std::memcmp(bytes, PNG_SIGNATURE, count) == 0 ? SourceKind::CutShortPng
                                                          : SourceKind::TooShort;
  if (bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') return SourceKind::DamagedPngSignature;
  return SourceKind::OtherData;
}

// What the header says of a source that is not four channels.
SourceKind kind_of_header(png_structp png, png_infop info) {
  switch (png_get_color_type(png, info)) {
    case PNG_COLOR_TYPE_PALETTE:
      return png_get_valid(png, info, PNG_INFO_tRNS) != 0 ? SourceKind::PaletteWithTransparency
                                                         : SourceKind::Palette;
    case PNG_COLOR_TYPE_GRAY: return SourceKind::Grey;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return SourceKind::GreyWithAlpha;
    case PNG_COLOR_TYPE_RGB: return SourceKind::Rgb;
    default: return SourceKind::Unknown;
  }
}

// Red and blue change places, which gives the block the archive's order,
// and each byte is taken XOR `key`. libpng would swap them a byte at a
// time; as whole pixels the compiler does it in vector registers, several
// times as fast, and the XOR costs no pass of its own.
void order_pixels(uint8_t* pixels, uint64_t size, uint8_t key) {
  const uint32_t keys = key * 0x01010101u;
  for (uint64_t at = 0; at + 4 <= size; at += 4) {
    uint32_t pixel;  // R G B A in memory: little-endian, as everywhere the program runs
    std::memcpy(&pixel, pixels + at, sizeof pixel);
    pixel = ((pixel & 0xFF00FF00u) | ((pixel & 0xFFu) << 16) | ((pixel >> 16) & 0xFFu)) ^ keys;
    std::memcpy(pixels + at, &pixel, sizeof pixel);
  }
}

// Runs under the jump point: libpng may leave it at any call by longjmp, so
// it holds nothing that needs a destructor and keeps its results in *read.
PngDecodeResult read_png_pixels(PngRead* read, uint64_t block_capacity, uint8_t key) {
  png_structp png = read->png;
  png_infop info = read->info;
  read->memory.jump_point_set = true;
  png_set_sig_bytes(png, SIGNATURE_SIZE);
  png_set_user_limits(png, MAX_SOURCE_DIMENSION, MAX_SOURCE_DIMENSION);
  png_set_read_fn(png, read->source, read_png_data);
  // What text chunks and colour profiles hold is never used. libpng reads and
  // checks every chunk as before, but given no memory at all for what a
  // chunk's data inflates to, it never inflates a zTXt or iTXt chunk and
  // leaves a colour profile after its 132-byte header, so a source costs
  // what its bytes cost, not what its chunks would inflate to. One outcome
  // can differ from what libpng's own limit gives: that of a zero-length
  // zTXt chunk, which no writer makes, after a colour profile whose header
  // passes and before the image data, where libpng's verdict depends on
  // whether the whole profile, inflated, would pass its checks.
  png_set_chunk_malloc_max(png, 1);
  png_read_info(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  // The source's own channel count: grey, palette and RGB sources are refused
  // rather than expanded.
  if (png_get_channels(png, info) != 4) {
    read->refused.kind = kind_of_header(png, info);
    read->refused.width = png_get_image_width(png, info);
    read->refused.height = png_get_image_height(png, info);
    return PngDecodeResult::NotFourChannels;
  }

  int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_uint_32 width = png_get_image_width(png, info);
  png_uint_32 height = png_get_image_height(png, info);
  read->width = width;
  read->height = height;
  uint64_t row_bytes = pixel_block_size(width, 1);
  // The transforms above promise four bytes a pixel; should a libpng release
  // ever give other rows, they would overrun the buffer. No source reaches it.
  if (png_get_rowbytes(png, info) != row_bytes) return PngDecodeResult::UnexpectedRowSize;
  if (row_bytes * height > block_capacity) return PngDecodeResult::TooLarge;

  uint64_t block_size = row_bytes * height;
  uint8_t* block = read->reusable;
  if (block_size > read->reusable_capacity)
    block = read->pixels = new (std::nothrow) uint8_t[block_size];
  read->rows = new (std::nothrow) png_bytep[height];
  if (block == nullptr || read->rows == nullptr) return PngDecodeResult::NoStorage;
  for (png_uint_32 r = 0; r < height; ++r) read->rows[r] = block + r * row_bytes;

  // Red and blue change places, and the bytes take the key, in each row as
  // it comes, while it is in the cache; an interlaced source fills its rows
  // over several passes, so its block changes once all are done.
  if (passes == 1) {
    for (png_uint_32 r = 0; r < height; ++r) {
      png_read_row(png, read->rows[r], nullptr);
      order_pixels(read->rows[r], row_bytes, key);
    }
  } else {
    png_read_image(png, read->rows);
    order_pixels(block, block_size, key);
  }
  png_read_end(png, nullptr);
  return PngDecodeResult::Decoded;
}

// Never inlined into decode_png_file, whose PngRead has a destructor.
__attribute__((noinline)) PngDecodeResult read_under_jump_point(PngRead* read,
                                                                uint64_t block_capacity,
                                                                uint8_t key) {
  if (setjmp(png_jmpbuf(read->png))) return PngDecodeResult::LibpngError;
  return read_png_pixels(read, block_capacity, key);
}

}  // namespace

PngDecodeResult decode_png_file(const char* path, uint64_t block_capacity, DecodedPixels* pixels,
                                SourceAhead* ahead, uint8_t key) {
  pixels->width = pixels->height = 0;
  pixels->refused = RefusedSource{};
  PngRead read;
  read.reusable = pixels->bgra.get();
  read.reusable_capacity = pixels->capacity;
  // What the file really holds (its size as opened, 0 when that could not
  // be had) bounds what its chunks may make libpng take beyond a floor.
  if (ahead != nullptr && ahead->stream) {
    read.source = ahead->stream.release();
    read.memory.source_size = ahead->size;
  } else {
    read.source = open_input_file(path, "rb", FileKinds::AnyButBlocking, &read.memory.source_size);
  }
  if (read.source == nullptr) {
    // A folder or device in the source's place reads as no PNG, as it
    // always did, without being opened; a FIFO or socket is no file at all.
    int cause = errno;
    if (cause == EISDIR) pixels->refused.kind = SourceKind::Folder;
    if (cause == ENODEV) pixels->refused.kind = SourceKind::Device;
    if (cause == EISDIR || cause == ENODEV) return PngDecodeResult::NotPng;
    if (cause == EINVAL) {
      pixels->refused.kind = names_a_socket(path) ? SourceKind::Socket : SourceKind::Fifo;
      return PngDecodeResult::NotAFile;
    }
    // Windows refuses to open a folder as if it were a permission: a plain
    // run's line stays that of a missing source there, the rest names it.
    if ((cause == EACCES || cause == EPERM) && names_a_folder(path)) {
      pixels->refused.kind = SourceKind::Folder;
      return PngDecodeResult::NotAFile;
    }
    return cause == EACCES || cause == EPERM ? PngDecodeResult::SourceUnreadable
                                             : PngDecodeResult::SourceMissing;
  }

  std::setvbuf(read.source, read.stream_buffer, _IOFBF, sizeof read.stream_buffer);
  png_byte signature[SIGNATURE_SIZE];
  size_t got = std::fread(signature, 1, sizeof signature, read.source);
  if (got != sizeof signature || png_sig_cmp(signature, 0, sizeof signature) != 0) {
    pixels->refused.kind = kind_of_start(signature, got);
    return PngDecodeResult::NotPng;
  }

  read.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, ignore_png_warning,
                                      &read.memory, limited_png_malloc, free_png_memory);
  if (read.png == nullptr) return PngDecodeResult::NoReadStruct;
  read.info = png_create_info_struct(read.png);
  if (read.info == nullptr) return PngDecodeResult::NoInfoStruct;

  PngDecodeResult result = read_under_jump_point(&read, block_capacity, key);
  if (result == PngDecodeResult::NotFourChannels) pixels->refused = read.refused;
  if (result == PngDecodeResult::TooLarge || result == PngDecodeResult::NoStorage) {
    pixels->width = read.width;
    pixels->height = read.height;
  }
  if (result != PngDecodeResult::Decoded) return result;
  // A new block changes hands; the rest goes with `read`.
  if (read.pixels != nullptr) {
    pixels->bgra.reset(read.pixels);
    pixels->capacity = pixel_block_size(read.width, read.height);
    read.pixels = nullptr;
  }
  pixels->width = read.width;
  pixels->height = read.height;
  return PngDecodeResult::Decoded;
}
