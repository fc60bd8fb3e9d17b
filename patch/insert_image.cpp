#include "patch/insert_image.h"

#include <cstdio>

#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/stream_position.h"
#include "patch/decode_png_file.h"
#include "durable/file_durability.h"
#include "durable/crc32c.h"

namespace {

InsertOutcome outcome_of(PngDecodeResult result) {
  switch (result) {
    case PngDecodeResult::Decoded: break;
    case PngDecodeResult::SourceMissing: return InsertOutcome::SourceMissing;
    case PngDecodeResult::SourceUnreadable: return InsertOutcome::SourceUnreadable;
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

InsertOutcome insert_into_entry(FILE* archive, const char* source_path, TargetPlan& plan,
                                PatchJournal* journal, DecodedPixels& pixels) {
  InsertOutcome decoded = decode_for_entry(source_path, plan, &pixels);
  if (decoded != InsertOutcome::Written) return decoded;
  if (!plan.original_saved) return InsertOutcome::OriginalNotSaved;

  const ArchiveEntry& entry = *plan.entry;
  uint32_t block_size = scramble_for_entry(entry, &pixels);
  uint64_t block_position = uint64_t{entry.offset} + PIXEL_BLOCK_OFFSET;
  // Run again with the same pictures, nothing needs writing, nor announcing.
  BlockClearance clearance =
      clear_block_write(archive, plan, pixels.bgra.get(), block_size, journal);
  if (clearance == BlockClearance::Refuse) return InsertOutcome::OriginalNotSaved;
  if (clearance == BlockClearance::Keep) {
    plan.kept = true;
    return InsertOutcome::Written;
  }
  if (!seek_to(archive, block_position) ||
      std::fwrite(pixels.bgra.get(), 1, block_size, archive) != block_size ||
      std::fflush(archive) != 0)
    return InsertOutcome::WriteFailed;
  start_writing_out(fileno(archive), block_position, block_size);
  plan.written = true;
  plan.block_size = block_size;
  plan.written_crc32c = crc32c_continue(plan.header_crc32c, pixels.bgra.get(), block_size);
  return InsertOutcome::Written;
}

}  // namespace

uint32_t scramble_for_entry(const ArchiveEntry& entry, DecodedPixels* pixels) {
  // No more than the entry holds, so it fits 32 bits.
  uint32_t block_size = static_cast<uint32_t>(pixel_block_size(pixels->width, pixels->height));
  xor_buffer(pixels->bgra.get(), entry.key, block_size);
  return block_size;
}

InsertOutcome decode_for_entry(const char* source_path, const TargetPlan& plan,
                               DecodedPixels* pixels) {
  if (plan.entry == nullptr) return InsertOutcome::NotInIndex;
  if (!plan.lies_in_data) return InsertOutcome::EntryOutsideData;
  return outcome_of(decode_png_file(source_path, room_after_header(plan.entry->size), pixels));
}

InsertOutcome insert_image(FILE* archive, const char* source_path, const char* target_name,
                           TargetPlan& plan, PatchJournal* journal, DecodedPixels* pixels) {
  std::printf("  %s ... ", target_name);
  std::fflush(stdout);  // the line shows while a large source decodes
  InsertOutcome outcome = insert_into_entry(archive, source_path, plan, journal, *pixels);
  print_outcome_text(outcome, source_path);
  std::printf("\n");
  return outcome;
}
