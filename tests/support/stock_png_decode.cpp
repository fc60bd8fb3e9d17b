/*
 * Decodes a PNG from memory through libpng's low-level calls and reports either the BGRA pixels or
 * the error line. stock_decode_png creates the libpng structures, jump_point sets the place that
 * errors return to, and read_under does the reading. The Reading object links them: the callbacks
 * get it from libpng, and it owns what must be freed after a jump.
 */
#include "support/stock_png_decode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

const size_t SIGNATURE_SIZE = 8;
const uint64_t ALLOCATION_FLOOR = uint64_t{8} << 20;
const uint32_t MAX_DIMENSION = 4096;

// Everything one decode holds; the frames under the jump point only fill it in.
struct Reading {
  const std::vector<uint8_t>* source = nullptr;
  // Starts past the signature, which stock_decode_png has already checked; it never passes the
  // source's size, so the subtraction in read_whole cannot wrap.
  size_t at = SIGNATURE_SIZE;
  bool jump_point_set = false;
  char message[512] = {};
  png_structp png = nullptr;
  png_infop info = nullptr;
  uint8_t* pixels = nullptr;
  png_bytep* rows = nullptr;
  uint32_t width = 0, height = 0;

  Reading() = default;
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;
  ~Reading() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
    delete[] rows;
    delete[] pixels;
  }
};

void read_whole(png_structp png, png_bytep data, size_t length) {
  Reading* r = static_cast<Reading*>(png_get_io_ptr(png));
  if (length == 0 || r->source->size() - r->at < length) png_error(png, "Read error.");
  std::memcpy(data, r->source->data() + r->at, length);
  r->at += length;
}

// The line libpng's default handler would print, kept instead.
void keep_error(png_structp png, png_const_charp message) {
  Reading* r = static_cast<Reading*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", message);
  png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

png_voidp allocate(png_structp png, png_alloc_size_t size) {
  Reading* r = static_cast<Reading*>(png_get_mem_ptr(png));
  uint64_t limit = r->source->size() > ALLOCATION_FLOOR ? r->source->size() : ALLOCATION_FLOOR;
  if (size > limit) {
    // While the structures are being created there is no jump point yet, so failure is told by a
    // null return; later it goes through libpng's error path.
    if (r->jump_point_set) png_chunk_error(png, "larger than the whole file");
    return nullptr;
  }
  png_voidp memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr && r->jump_point_set) png_error(png, "Out of memory");
  return memory;
}

void release(png_structp, png_voidp memory) { std::free(memory); }

// Under the jump point: holds nothing with a destructor.
StockDecode::Result read_under(Reading* r) {
  png_structp png = r->png;
  png_infop info = r->info;
  r->jump_point_set = true;
  // Tells libpng that the signature is already consumed; otherwise it would look for it at byte 8.
  png_set_sig_bytes(png, SIGNATURE_SIZE);
  png_set_user_limits(png, MAX_DIMENSION, MAX_DIMENSION);
  png_set_read_fn(png, r, read_whole);
  png_set_bgr(png);
  png_read_info(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  // Tested on the file's own format, before any expansion, so RGB, grey and palette pictures end
  // here.
  if (png_get_channels(png, info) != 4) return StockDecode::Result::NotFourChannels;
  png_set_interlace_handling(png);
  // Applies the transforms to `info`; the row size read below is then that of 8-bit BGRA, 4 bytes
  // a pixel.
  png_read_update_info(png, info);
  r->width = png_get_image_width(png, info);
  r->height = png_get_image_height(png, info);
  size_t row_bytes = png_get_rowbytes(png, info);
  // Stored in `r` at once, so its destructor frees the buffers if a later call jumps. They bypass
  // `allocate`, so its limit does not apply to them.
  r->pixels = new (std::nothrow) uint8_t[row_bytes * r->height];
  r->rows = new (std::nothrow) png_bytep[r->height];
  if (r->pixels == nullptr || r->rows == nullptr) png_error(png, "Out of memory");
  for (uint32_t y = 0; y < r->height; ++y) r->rows[y] = r->pixels + y * row_bytes;
  png_read_image(png, r->rows);
  // Reads on to IEND, so damage after the pixels can still turn the result into LibpngError.
  png_read_end(png, nullptr);
  return StockDecode::Result::Decoded;
}

// Keeps setjmp in a frame that stays alive during the whole read and has no objects to destroy.
__attribute__((noinline)) StockDecode::Result jump_point(Reading* r) {
  if (setjmp(png_jmpbuf(r->png))) return StockDecode::Result::LibpngError;
  return read_under(r);
}

}  // namespace

StockDecode stock_decode_png(const std::vector<uint8_t>& source) {
  StockDecode decoded;
  if (source.size() < SIGNATURE_SIZE || png_sig_cmp(source.data(), 0, SIGNATURE_SIZE) != 0)
    return decoded;
  Reading r;
  // Must be set before the structure is created, because `allocate` reads the source's size.
  r.source = &source;
  r.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &r, keep_error, ignore_warning, &r,
                                   allocate, release);
  if (r.png == nullptr) std::abort();
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) std::abort();
  decoded.result = jump_point(&r);
  if (decoded.result == StockDecode::Result::LibpngError)
    decoded.error_line = std::string("libpng error: ") + r.message + "\n";
  if (decoded.result != StockDecode::Result::Decoded) return decoded;
  decoded.width = r.width;
  decoded.height = r.height;
  decoded.bgra.assign(r.pixels, r.pixels + size_t{r.width} * r.height * 4);
  return decoded;
}
