#include <algorithm>
#include <cstring>
#include <new>

#include "archive/archive_index.h"
#include "archive/file_list_scrambling.h"
#include "archive/file_opening.h"
#include "archive/little_endian.h"
#include "archive/owned_file.h"
#include "archive/stream_position.h"

namespace {

// The list is read and unscrambled through a window of this size, so memory
// and time follow the records walked, not the length the header announces.
constexpr size_t LIST_WINDOW_SIZE = 64 * 1024;
static_assert(LIST_WINDOW_SIZE >= LIST_RECORD_MAX_SIZE, "a record must fit the window");

std::unique_ptr<char[]> copy_text(const char* text) {
  size_t length = std::strlen(text);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (copy) std::memcpy(copy.get(), text, length + 1);
  return copy;
}

// The unscrambled list, a window at a time, in order.
struct ListWindow {
  FILE* archive;
  uint32_t unread;  // list bytes still in the file
  FileListUnscrambler unscrambler;
  size_t start = 0, end = 0;  // unscrambled bytes waiting in bytes[start, end)
  uint8_t bytes[LIST_WINDOW_SIZE];
};

// Makes `wanted` bytes wait at bytes + start, carrying over what is left of
// the window; false when the list ends first or the file gives less.
bool have_bytes(ListWindow* window, size_t wanted) {
  size_t waiting = window->end - window->start;
  if (waiting >= wanted) return true;
  std::memmove(window->bytes, window->bytes + window->start, waiting);
  window->start = 0;
  window->end = waiting;
  size_t take = std::min<size_t>(LIST_WINDOW_SIZE - waiting, window->unread);
  if (take == 0) return false;
  uint8_t* fresh = window->bytes + waiting;
  if (std::fread(fresh, 1, take, window->archive) != take) return false;
  unscramble_next(&window->unscrambler, fresh, take);
  window->end += take;
  window->unread -= static_cast<uint32_t>(take);
  return window->end >= wanted;
}

// Fills entries from the list; false when a record runs past the list's end.
bool walk_file_list(ListWindow* window, int16_t record_count, ArchiveIndex* index) {
  int16_t kept = 0;
  for (int16_t r = 0; r < record_count; ++r) {
    if (!have_bytes(window, LIST_RECORD_FIXED_SIZE)) return false;
    uint8_t name_length = window->bytes[window->start + RECORD_NAME_LENGTH_FIELD];
    if (!have_bytes(window, LIST_RECORD_FIXED_SIZE + name_length)) return false;
    const uint8_t* record = window->bytes + window->start;

    ArchiveEntry& entry = index->entries[kept];
    entry.offset = read_le32(record + RECORD_OFFSET_FIELD);
    entry.size = read_le32(record + RECORD_SIZE_FIELD);
    entry.key = entry_key(entry.offset);
    std::memcpy(entry.name, record + LIST_RECORD_FIXED_SIZE, name_length);
    entry.name[name_length] = '\0';
    if (std::strstr(entry.name, KEPT_FOLDER_MARK) != nullptr) ++kept;

    window->start += LIST_RECORD_FIXED_SIZE + name_length;
  }
  index->count = kept;
  return true;
}

// The one way out of a load that gives none: says why.
std::unique_ptr<ArchiveIndex> fail(IndexLoadFailure* why, IndexLoadFailure reason) {
  *why = reason;
  return nullptr;
}

}  // namespace

std::unique_ptr<ArchiveIndex> load_archive_index(const char* path, IndexLoadFailure* failure) {
  IndexLoadFailure ignored;
  IndexLoadFailure* why = failure != nullptr ? failure : &ignored;
  File archive(open_input_file(path, "rb", FileKinds::RegularOnly));
  if (!archive) return fail(why, IndexLoadFailure::CannotOpen);
  return load_archive_index_from(archive.get(), path, why);
}

std::unique_ptr<ArchiveIndex> load_archive_index_from(FILE* stream, const char* path,
                                                      IndexLoadFailure* failure) {
  IndexLoadFailure ignored;
  IndexLoadFailure* why = failure != nullptr ? failure : &ignored;
  uint8_t header[ARCHIVE_HEADER_SIZE];
  if (!seek_to(stream, 0) || std::fread(header, 1, sizeof header, stream) != sizeof header)
    return fail(why, IndexLoadFailure::ShortHeader);
  int16_t record_count = static_cast<int16_t>(read_le16(header + HEADER_RECORD_COUNT_FIELD));
  uint32_t list_length = read_le32(header + HEADER_LIST_LENGTH_FIELD);
  if (record_count < 0) return fail(why, IndexLoadFailure::NegativeCount);

  // The announced list must be in the file, and must have room for the
  // records' fixed parts before any storage is taken for them.
  uint64_t archive_size = 0;
  if (!stream_size(stream, &archive_size) || archive_size < ARCHIVE_HEADER_SIZE ||
      list_length > archive_size - ARCHIVE_HEADER_SIZE || !seek_to(stream, ARCHIVE_HEADER_SIZE))
    return fail(why, IndexLoadFailure::ListPastFile);
  if (uint64_t{LIST_RECORD_FIXED_SIZE} * static_cast<uint16_t>(record_count) > list_length)
    return fail(why, IndexLoadFailure::TooManyRecords);

  std::unique_ptr<ArchiveIndex> index(new (std::nothrow) ArchiveIndex());
  if (!index) return fail(why, IndexLoadFailure::NoStorage);
  index->path = copy_text(path);
  if (!index->path) return fail(why, IndexLoadFailure::NoStorage);
  index->data_start = uint64_t{ARCHIVE_HEADER_SIZE} + list_length;
  // Only the slots that are written (the kept ones and one more) get pages.
  index->entries.reset(new (std::nothrow) ArchiveEntry[static_cast<uint16_t>(record_count)]);
  if (!index->entries) return fail(why, IndexLoadFailure::NoStorage);
  std::unique_ptr<ListWindow> window(new (std::nothrow) ListWindow);
  if (!window) return fail(why, IndexLoadFailure::NoStorage);

  window->archive = stream;
  window->unread = list_length;
  window->unscrambler = start_file_list_unscrambling(list_length);
  if (!walk_file_list(window.get(), record_count, index.get()))
    return fail(why, IndexLoadFailure::RecordPastList);
  *why = IndexLoadFailure::None;
  return index;
}

std::unique_ptr<ArchiveIndex> load_archive_index(const char* path) {
  return load_archive_index(path, nullptr);
}
