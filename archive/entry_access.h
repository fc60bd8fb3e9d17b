#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

struct ArchiveIndex;

// Reading kept entries back. Every call opens the archive afresh. All three
// give none (and leave *out_size alone) for an absent index, an unknown name
// or position, an archive that cannot be opened, or an entry whose data
// reaches past the end of the archive.

/// The data of the entry at `position`, unscrambled; `*out_size` bytes, possibly 0.
std::unique_ptr<uint8_t[]> read_entry(const ArchiveIndex* index, int position,
                                      uint32_t* out_size);
/// The data of the entry named `name`, unscrambled, as read_entry gives it.
std::unique_ptr<uint8_t[]> find_and_read_entry(const ArchiveIndex* index, const char* name,
                                               uint32_t* out_size);
/// A stream opened with "rb" and positioned at the entry's first byte; the
/// bytes are still scrambled with the entry's key. The caller closes it.
FILE* open_entry(const ArchiveIndex* index, const char* name, uint32_t* out_size);
