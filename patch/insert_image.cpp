/*
 * Takes one target from its PNG source to a stored block in the archive. insert_image drives it:
 * decode_for_entry fills the caller's pixels, the decision callback gives a verdict on the
 * finished block, and write_block runs only for a Write verdict. Each stage ends in an
 * InsertOutcome, and a decoding failure skips the later stages, so the callbacks are asked only
 * about a block that decoded.
 */
#include "patch/insert_image.h"

#include "archive/archive_index.h"
#include "archive/entry_layout.h"
#include "archive/stream_position.h"
#include "durable/file_durability.h"
#include "durable/file_pieces.h"

namespace {

InsertOutcome outcome_of(PngDecodeResult result) {
  // The switch names each result without a default, so a compiler that checks enum switches can
  // point out a newly added one.
  switch (result) {
    case PngDecodeResult::Decoded: break;
    case PngDecodeResult::SourceMissing: return InsertOutcome::SourceMissing;
    case PngDecodeResult::SourceUnreadable: return InsertOutcome::SourceUnreadable;
    case PngDecodeResult::NotAFile: return InsertOutcome::SourceNotAFile;
    case PngDecodeResult::NotPng: return InsertOutcome::NotPng;
    case PngDecodeResult::NoReadStruct: return InsertOutcome::NoReadStruct;
    case PngDecodeResult::NoInfoStruct: return InsertOutcome::NoInfoStruct;
    case PngDecodeResult::LibpngError: return InsertOutcome::DecodeFailed;
    case PngDecodeResult::NotFourChannels: return InsertOutcome::NotRgba;
    case PngDecodeResult::UnexpectedRowSize: return InsertOutcome::NotRgba;
    case PngDecodeResult::TooLarge: return InsertOutcome::TooLargeForEntry;
    case PngDecodeResult::NoStorage: return InsertOutcome::NoStorage;
  }
  // Written here means only that the decoding succeeded; insert_image replaces it once the verdict
  // is known.
  return InsertOutcome::Written;
}

}  // namespace

uint32_t block_size_of(const DecodedPixels& pixels) {
  // No more than the entry holds, so it fits 32 bits.
  return static_cast<uint32_t>(pixel_block_size(pixels.width, pixels.height));
}

InsertOutcome decode_for_entry(const char* source_path, const TargetEntry& target,
                               DecodedPixels* pixels, SourceAhead* ahead) {
  // The null test must come first, since the last step reads the entry's size and key.
  if (target.entry == nullptr) return InsertOutcome::NotInIndex;
  if (!target.lies_in_data) return InsertOutcome::EntryOutsideData;
  return outcome_of(decode_png_file(source_path, room_after_header(target.entry->size), pixels,
                                    ahead, target.entry->key));
}

bool write_block(FILE* archive, const ArchiveEntry& entry, const uint8_t* block,
                 uint32_t block_size) {
  // The sum is made in 64 bits, so an offset close to 4 GiB does not wrap round to the archive's
  // start when the header's length is added.
  if (!write_exactly_at(archive, uint64_t{entry.offset} + PIXEL_BLOCK_OFFSET, block, block_size)) {
    // Told by the result: the stream's flag would fail the force of every
    // other write too.
    std::clearerr(archive);
    return false;
  }
  return true;
}

InsertOutcome outcome_of_verdict(BlockVerdict verdict, bool written_whole) {
  switch (verdict) {
    // A block already in place counts as a success and prints OK, though nothing is written.
    case BlockVerdict::InPlace: break;
    case BlockVerdict::Refused: return InsertOutcome::OriginalNotSaved;
    case BlockVerdict::Write:
      return written_whole ? InsertOutcome::Written : InsertOutcome::WriteFailed;
  }
  return InsertOutcome::Written;
}

InsertOutcome insert_image(FILE* archive, const char* source_path, const char* target_name,
                           const TargetEntry& target, DecodedPixels* pixels,
                           const BlockDecision& decision, SourceAhead* ahead) {
  std::printf("  %s ... ", target_name);
  std::fflush(stdout);  // the line shows while a large source decodes
  InsertOutcome outcome = decode_for_entry(source_path, target, pixels, ahead);
  if (outcome == InsertOutcome::Written) {
    uint32_t block_size = block_size_of(*pixels);
    BlockVerdict verdict = decision.decide(decision.context, pixels->bgra.get(), block_size);
    // Stays true when no write is tried; outcome_of_verdict reads it only for Write.
    bool whole = true;
    if (verdict == BlockVerdict::Write) {
      whole = write_block(archive, *target.entry, pixels->bgra.get(), block_size);
      // Called after a failed write as well, so the decider learns of both results, but not called
      // for InPlace or Refused.
      decision.told(decision.context, whole);
    }
    outcome = outcome_of_verdict(verdict, whole);
  }
  print_outcome_text(outcome, source_path);
  std::printf("\n");
  return outcome;
}
