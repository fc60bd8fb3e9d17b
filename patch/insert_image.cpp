#include "patch/insert_image.h"

#include "archive/archive_index.h"
#include "archive/stream_position.h"
#include "patch/decode_png_file.h"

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

InsertOutcome insert_into_entry(FILE* archive, const char* source_path, const ArchiveIndex& index,
                                const ArchiveEntry& entry, bool original_saved) {
  uint64_t archive_size = 0;
  if (!stream_size(archive, &archive_size)) return InsertOutcome::WriteFailed;
  if (!entry_lies_in_data(index, entry, archive_size)) return InsertOutcome::EntryOutsideData;

  uint64_t block_capacity = entry.size < PIXEL_BLOCK_OFFSET ? 0 : entry.size - PIXEL_BLOCK_OFFSET;
  DecodedPixels pixels;
  PngDecodeResult decoded = decode_png_file(source_path, block_capacity, &pixels);
  if (decoded != PngDecodeResult::Decoded) return outcome_of(decoded);
  if (!original_saved) return InsertOutcome::OriginalNotSaved;

  // At most 4096 * 4096 * 4 bytes, and no more than the entry holds.
  uint32_t block_size = static_cast<uint32_t>(uint64_t{pixels.width} * pixels.height * 4);
  xor_buffer(pixels.bgra.get(), entry.key, block_size);
  if (!seek_to(archive, uint64_t{entry.offset} + PIXEL_BLOCK_OFFSET) ||
      std::fwrite(pixels.bgra.get(), 1, block_size, archive) != block_size ||
      std::fflush(archive) != 0)
    return InsertOutcome::WriteFailed;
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
                  bool original_saved) {
  std::printf("  %s ... ", target_name);
  std::fflush(stdout);  // the line shows while a large source decodes
  const ArchiveIndex* index = current_index.get();
  int position = find_entry(index, target_name);
  InsertOutcome outcome =
      position < 0 ? InsertOutcome::NotInIndex
                   : insert_into_entry(archive, source_path, *index, index->entries[position],
                                       original_saved);
  print_outcome(outcome, source_path);
}
