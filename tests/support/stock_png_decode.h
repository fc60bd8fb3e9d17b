#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What stock libpng makes of a PNG source through the calls the patcher's
// decoder has always made: its read callback, its memory rule, its transforms,
// and libpng's own defaults for everything else. The decoder's outcomes are
// held to this one, source by source.

struct StockDecode {
  enum class Result { Decoded, NotPng, LibpngError, NotFourChannels };
  Result result = Result::NotPng;
  std::string error_line;  // LibpngError: the line libpng's default handler prints
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bgra;  // Decoded: the pixel block, rows top down
};

/// Decodes `source` as the patcher did before it kept anything from libpng:
/// 8 signature bytes, then libpng reading each request whole from the rest
/// ("Read error." for a short or empty one), no single allocation above both
/// 8 MiB and the source's size, at most 4096 x 4096 pixels, 16-bit samples
/// stripped, four channels or none, through IEND.
StockDecode stock_decode_png(const std::vector<uint8_t>& source);
