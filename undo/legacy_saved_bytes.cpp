#include "undo/legacy_saved_bytes.h"

#include <new>

#include "archive/stream_position.h"
#include "undo/legacy_record.h"

SavedBytesRead read_saved_bytes(FILE* undo_file, const SavedOriginal& original,
                                std::unique_ptr<uint8_t[]>* bytes) {
  std::unique_ptr<uint8_t[]> read(new (std::nothrow) uint8_t[original.saved_length]);
  if (!read) return SavedBytesRead::NoStorage;
  ReadAt got = read_at(undo_file, original.data_position, read.get(), original.saved_length);
  // Bytes the file does not have were lost with its end; an error is the system's.
  if (got != ReadAt::Whole)
    return got == ReadAt::Short ? SavedBytesRead::Damaged : SavedBytesRead::ReadFailed;
  if (crc32_continue(original.head_crc, read.get(), original.saved_length) != original.stored_crc)
    return SavedBytesRead::Damaged;
  *bytes = std::move(read);
  return SavedBytesRead::Read;
}
