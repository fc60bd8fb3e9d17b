#include "patch/insert_image.h"

#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/stream_position.h"
#include "patch/decode_png_file.h"
#include "undo/undo_record.h"

namespace {

enum class InsertOutcome {
  Written,
  NotInIndex,
  EntryOutsideData,
  SourceMissing,
  NotPng,
  NoReadStruct,
  NoInfoStruct,
  DecodeFailed,
  NotRgba,
  TooLargeForEntry,
  NoStorage,
  WriteFailed,
  OriginalNotSaved,
};

InsertOutcome outcome_of(PngDecodeResult result) {
  switch (result) {
    case PngDecodeResult::Decoded: break;
    case PngDecodeResult::SourceMissing: return InsertOutcome::SourceMissing;
    case PngDecodeResult::NotPng: return InsertOutcome::NotPng;
    case PngDecodeResult::NoReadStruct: return InsertOutcome::NoReadStruct;
    case PngDecodeResult::NoInfoStruct: return InsertOutcome::NoInfoStruct;
    case PngDecodeResult::LibpngError: return InsertOutcome::DecodeFailed;
    case PngDecodeResult::NotFourChannels: return InsertOutcome::NotRgba;
    case PngDecodeResult::UnexpectedRowSize: return InsertOutcome::NotRgba;
    case PngDecodeResult::TooLarge: return InsertOutcome::TooLargeForEntry;
    case PngDecodeResult::NoStorage: return InsertOutcome::NoStorage;
  }
  return InsertOutcome::Written;
}

InsertOutcome insert_into_entry(FILE* archive, const char* source_path, TargetPlan& plan) {
  if (!plan.lies_in_data) return InsertOutcome::EntryOutsideData;
  const ArchiveEntry& entry = *plan.entry;
  uint64_t block_capacity = entry.size < PIXEL_BLOCK_OFFSET ? 0 : entry.size - PIXEL_BLOCK_OFFSET;
  DecodedPixels pixels;
  PngDecodeResult decoded = decode_png_file(source_path, block_capacity, &pixels);
  if (decoded != PngDecodeResult::Decoded) return outcome_of(decoded);
  if (!plan.original_saved) return InsertOutcome::OriginalNotSaved;

  // No more than the entry holds, so it fits 32 bits.
  uint32_t block_size = static_cast<uint32_t>(pixel_block_size(pixels.width, pixels.height));
  xor_buffer(pixels.bgra.get(), entry.key, block_size);
  if (!seek_to(archive, uint64_t{entry.offset} + PIXEL_BLOCK_OFFSET) ||
      std::fwrite(pixels.bgra.get(), 1, block_size, archive) != block_size ||
      std::fflush(archive) != 0)
    return InsertOutcome::WriteFailed;
  plan.written = true;
  plan.block_size = block_size;
  plan.block_crc = crc32_continue(crc32_start(), pixels.bgra.get(), block_size);
  return InsertOutcome::Written;
}

void print_outcome(InsertOutcome outcome, const char* source_path) {
  switch (outcome) {
    case InsertOutcome::Written: std::printf("OK\n"); return;
    case InsertOutcome::NotInIndex: std::printf("not found in datfile\n"); return;
    case InsertOutcome::EntryOutsideData: std::printf("bad entry in datfile\n"); return;
    case InsertOutcome::SourceMissing:
      std::printf("input file '%s' not found\n", source_path);
      return;
    case InsertOutcome::NotPng: std::printf("read fail? 1\n"); return;
    case InsertOutcome::NoReadStruct: std::printf("read fail? 2\n"); return;
    case InsertOutcome::NoInfoStruct: std::printf("read fail? 3\n"); return;
    case InsertOutcome::DecodeFailed: std::printf("read fail? 4\n"); return;
    case InsertOutcome::NotRgba: std::printf("read fail? 5\n"); return;
    case InsertOutcome::TooLargeForEntry: std::printf("image too large for entry\n"); return;
    case InsertOutcome::NoStorage: std::printf("out of memory\n"); return;
    case InsertOutcome::WriteFailed: std::printf("write fail\n"); return;
    case InsertOutcome::OriginalNotSaved: std::printf("could not save the original\n"); return;
  }
}

}  // namespace

void insert_image(FILE* archive, const char* source_path, const char* target_name,
                  TargetPlan& plan) {
  std::printf("  %s ... ", target_name);
  std::fflush(stdout);  // the line shows while a large source decodes
  InsertOutcome outcome = plan.entry == nullptr ? InsertOutcome::NotInIndex
                                                : insert_into_entry(archive, source_path, plan);
  print_outcome(outcome, source_path);
}
