#pragma once

#include <cstdint>
#include <memory>

#include "archive/entry_layout.h"
#include "archive/read_ahead.h"

// Decoding one PNG source file into the pixel block the archive stores. This
// is the only part of the program that knows libpng.

enum class PngDecodeResult {
  Decoded,
  SourceMissing,      // nothing there
  SourceUnreadable,   // there, but the system refuses to open it (permission)
  NotAFile,           // a FIFO or socket (on Windows a folder): nothing to read from
  NotPng,             // fewer than 8 bytes, not the PNG signature, or a folder or device
  NoReadStruct,       // libpng could not create its read structure
  NoInfoStruct,       // nor its info structure
  LibpngError,        // libpng raised an error, and printed its line
  NotFourChannels,    // only truecolour with alpha is accepted
  UnexpectedRowSize,  // libpng's rows are not width * 4 bytes after the transforms
  TooLarge,           // the pixel block would exceed the capacity given
  NoStorage,          // no memory for the pixel block
};

/// What a refused source is, as far as the bytes the decode read anyway
/// show: the first bytes of one that is no PNG, the header of one that is
/// not RGBA. Nothing more is read to find it out.
enum class SourceKind {
  Unknown,
  // NotAFile, NotPng, from what is there without opening it:
  Fifo,
  Socket,
  Device,
  Folder,
  // NotPng, from at most the 8 bytes read for the signature:
  Empty,
  CutShortPng,  // fewer than 8 bytes, all of them a PNG signature's
  TooShort,     // fewer than 8 bytes of anything else
  Jpeg,
  Gif,
  Bmp,
  Riff,  // WebP, or another RIFF file (the 8 bytes cannot tell)
  Text,
  DamagedPngSignature,  // "PNG" where it belongs, other bytes around it changed
  OtherData,
  // NotFourChannels, from the header:
  Palette,
  PaletteWithTransparency,  // a tRNS chunk
  Grey,
  GreyWithAlpha,
  Rgb,
};

struct RefusedSource {
  SourceKind kind = SourceKind::Unknown;
  uint32_t width = 0, height = 0;  // the header's, for the PNG kinds only
};

/// Kept from one decode to the next, so that a run touches the pages of one
/// block, its largest, only once.
struct DecodedPixels {
  std::unique_ptr<uint8_t[]> bgra;  // width * height * 4 bytes, rows top down
  uint64_t capacity = 0;            // bytes that `bgra` holds
  uint32_t width = 0;
  uint32_t height = 0;
  RefusedSource refused;  // set for NotAFile, NotPng and NotFourChannels only
};

/// Decodes the PNG at `path` when it is 8- or 16-bit RGBA of at most 4096 x
/// 4096 pixels whose block fits in `block_capacity` bytes, reading through
/// IEND, into `pixels`, whose memory is reused when it holds enough. Only
/// `Decoded` fills its block; TooLarge and NoStorage give the source's width
/// and height in it, every other result none; NotAFile, NotPng and
/// NotFourChannels say in `refused` what the source is. A source already
/// opened `ahead` is decoded from its stream, which the decode takes and
/// closes; without one the decode opens `path` itself. Each byte of the
/// block is given XOR `key` (an entry's scrambling; 0 leaves it as it is).
PngDecodeResult decode_png_file(const char* path, uint64_t block_capacity, DecodedPixels* pixels,
                                SourceAhead* ahead = nullptr, uint8_t key = 0);
