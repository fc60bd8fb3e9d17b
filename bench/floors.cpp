/*
 * Does the work of a run in its barest form, giving times to compare the patcher with. floor_patch
 * opens the archive for update and chains the chosen steps, so that a failure keeps later steps
 * from running and comes back as false. The steps share the open stream, the target records and
 * one file beside the archive: save_originals creates it, force_record overwrites its start and
 * read_undo_state reads it, so a call that only reads it needs an earlier one that saved.
 * floor_index_load stands apart and gives 0 when the file cannot be opened or its header read.
 */
#include "floors.h"

#include <libdeflate.h>
#include <png.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

uint64_t floor_index_load(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  uint8_t header[6];
  if (std::fread(header, 1, 6, file) != 6) {
    std::fclose(file);
    return 0;
  }
  // The length is little-endian. The top byte is widened before its shift because 0x80 or more
  // shifted by 24 does not fit a signed int.
  uint32_t length = header[2] | header[3] << 8 | header[4] << 16 | uint32_t{header[5]} << 24;
  // new without parentheses leaves the bytes unset, which saves a pass of zeroing over a list that
  // is about to be read in.
  std::unique_ptr<uint8_t[]> list(new uint8_t[length]);
  size_t got = std::fread(list.get(), 1, length, file);
  std::fclose(file);
  // The seed is the list's length plus the 6 header bytes, so the length must be known before any
  // byte is decoded.
  std::mt19937 generator(length + 6);
  for (uint32_t i = 0; i < got; ++i) list[i] ^= static_cast<uint8_t>(generator());
  // The chain wraps at 8 bits: a goes 0xC5, 0x48, 0x1E while b goes 0x83, 0xD6, 0x29. Each byte
  // uses a before it moves on.
  uint8_t a = 0xC5, b = 0x83;
  uint64_t sum = 0;
  for (uint32_t i = 0; i < got; ++i) {
    list[i] ^= a;
    a = static_cast<uint8_t>(a + b);
    b = static_cast<uint8_t>(b + 0x53);
    sum += list[i];
  }
  return sum;
}

namespace {

// Each target's bytes read once and checksummed: what checking kept
// originals against the archive costs at the least.
bool read_and_checksum_targets(const PatchFolder& patch, FILE* archive) {
  bool ok = true;
  std::vector<uint8_t> original;
  uint32_t checksum = 0;  // libdeflate's CRC-32, as the runs take it
  for (const ListRecord& record : patch.target_records) {
    original.resize(record.size);
    // Once ok is false the && skips further seeks and reads.
    ok = ok && std::fseek(archive, long(record.offset), SEEK_SET) == 0 &&
         std::fread(original.data(), 1, original.size(), archive) == original.size();
    checksum = libdeflate_crc32(checksum, original.data(), original.size());
  }
  // The comparison makes the checksum part of the result.
  return ok && checksum != 1;
}

// The undo file's header and both state records, then each kept original's
// head and stored checksum: what a later run reads of it. The floor's file
// keeps the originals one after another, so each is looked for there.
bool read_undo_state(const PatchFolder& patch, const std::string& path) {
  int in = open(path.c_str(), O_RDONLY);
  if (in < 0) return false;
  // The file must hold at least 24 + 8192 = 8216 bytes, or the first read comes up short and the
  // step fails.
  uint8_t state[24 + 2 * 4096];
  bool ok = pread(in, state, sizeof state, 0) == ssize_t(sizeof state);
  uint64_t at = 0;
  for (const ListRecord& record : patch.target_records) {
    uint8_t head[24], stored[4];
    // The last four bytes of the original: for one of 65553 bytes starting at 0, offset 65549.
    off_t stored_at = off_t(at + record.size - sizeof stored);
    ok = ok && pread(in, head, sizeof head, off_t(at)) == ssize_t(sizeof head) &&
         pread(in, stored, sizeof stored, stored_at) == ssize_t(sizeof stored);
    at += record.size;
  }
  // close stands first so that the descriptor is released even when a read failed.
  return close(in) == 0 && ok;
}

// Each target's block decoded, then written at its place, or compared with
// the bytes there; optionally the CRC-32 of each decoded block taken.
bool decode_targets(const PatchFolder& patch, FILE* archive, bool checksum, bool compare) {
  bool ok = true;
  uint32_t written_crc = 0;
  std::vector<uint8_t> pixels, there;
  for (size_t t = 0; t < patch.target_records.size() && ok; ++t) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::string source = patch.folder + "/" + patch.source_paths[t];
    if (!png_image_begin_read_from_file(&image, source.c_str())) return false;
    // The format must be set before the size is asked for, as it decides the bytes per pixel: 256
    // x 64 in BGRA takes 65536.
    image.format = PNG_FORMAT_BGRA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
    // Taken before the XOR below, so it covers the plain pixels and not the stored bytes.
    if (checksum) written_crc = libdeflate_crc32(0, pixels.data(), pixels.size());
    const ListRecord& record = patch.target_records[t];
    uint8_t key = reference_entry_key(record.offset);
    for (uint8_t& byte : pixels) byte ^= key;
    // The pixels start 17 bytes into the entry, and its header is left alone. The seek is also
    // what lets one stream switch between reading and writing.
    ok = ok && std::fseek(archive, long(record.offset) + 17, SEEK_SET) == 0;
    if (compare) {
      there.resize(pixels.size());
      ok = ok && std::fread(there.data(), 1, there.size(), archive) == there.size() &&
           std::memcmp(there.data(), pixels.data(), pixels.size()) == 0;
    } else {
      ok = ok && std::fwrite(pixels.data(), 1, pixels.size(), archive) == pixels.size();
    }
  }
  return ok && written_crc != 1;
}

// Forces a file's bytes and size, as the runs do on Linux (fdatasync).
bool force(int fd) { return fdatasync(fd) == 0; }

bool save_originals(const PatchFolder& patch, FILE* archive, const std::string& path,
                    bool checksum) {
  std::string made = path + ".new";
  // O_EXCL makes a leftover .new file fail the step, so whoever repeats it must remove that file
  // first.
  int out = open(made.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (out < 0) return false;
  bool ok = true;
  uint32_t kept_crc = 0;
  std::vector<uint8_t> original;
  for (const ListRecord& record : patch.target_records) {
    original.resize(record.size);
    ok = ok && std::fseek(archive, long(record.offset), SEEK_SET) == 0 &&
         std::fread(original.data(), 1, original.size(), archive) == original.size() &&
         write(out, original.data(), original.size()) == ssize_t(original.size());
    if (checksum) kept_crc = libdeflate_crc32(0, original.data(), original.size());
  }
  ok = ok && kept_crc != 1;
  // The contents are forced before the rename, so that the final name cannot reach the disk ahead
  // of the bytes it stands for.
  ok = ok && force(out);
  ok = close(out) == 0 && ok;
  ok = ok && std::rename(made.c_str(), path.c_str()) == 0;
  // The rename is an entry in the folder and needs the folder's own sync to last. patch.folder
  // must therefore be the folder that path lies in.
  int folder = open(patch.folder.c_str(), O_RDONLY | O_DIRECTORY);
  ok = ok && folder >= 0 && fsync(folder) == 0;
  if (folder >= 0) close(folder);
  return ok;
}

void read_ahead(const PatchFolder& patch, FILE* archive, bool entries_too) {
  for (size_t t = 0; t < patch.target_records.size(); ++t) {
    int source = open((patch.folder + "/" + patch.source_paths[t]).c_str(), O_RDONLY);
    if (source >= 0) {
      // A length of 0 means up to the file's end. The pages go to the system's cache, so the
      // descriptor can be closed at once. Failures are ignored, as this is only a hint.
      posix_fadvise(source, 0, 0, POSIX_FADV_WILLNEED);
      close(source);
    }
    const ListRecord& record = patch.target_records[t];
    if (entries_too)
      posix_fadvise(fileno(archive), off_t(record.offset), off_t(record.size), POSIX_FADV_WILLNEED);
  }
}

// One 4 KiB record in place at the file's start, forced.
bool force_record(const std::string& path) {
  // Without O_TRUNC the bytes past the first 4096 stay, so originals saved earlier in the same
  // file keep their places and its size does not shrink.
  int out = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (out < 0) return false;
  static const uint8_t record[4096] = {'P', 'L', 'A', 'N'};
  bool ok = pwrite(out, record, sizeof record, 0) == ssize_t(sizeof record) && force(out);
  return close(out) == 0 && ok;
}

}  // namespace

std::string floor_journal_path(const std::string& archive_path) {
  return archive_path + ".floor-journal";
}

bool floor_patch(const PatchFolder& patch, const std::string& archive_path, const FloorSteps& steps) {
  FILE* archive = std::fopen(archive_path.c_str(), "r+b");
  if (archive == nullptr) return false;
  std::string beside = floor_journal_path(archive_path);
  if (steps.read_ahead != FloorSteps::ReadAhead::Nothing)
    read_ahead(patch, archive, steps.read_ahead == FloorSteps::ReadAhead::SourcesAndEntries);
  bool checksum = steps.checksum_kept_and_written;
  // The order matters: originals are saved and the announcement is forced before decode_targets
  // changes the archive, and a failure in any of them leaves the archive unwritten.
  bool ok = (!steps.save_originals || save_originals(patch, archive, beside, checksum)) &&
            (!steps.checksum_targets || read_and_checksum_targets(patch, archive)) &&
            (!steps.record_before || force_record(beside)) &&
            (!steps.read_undo_state || read_undo_state(patch, beside)) &&
            decode_targets(patch, archive, checksum, steps.compare_instead_of_writing);
  // fdatasync sees only what the system already holds, so the stream's buffer has to be flushed
  // first.
  if (steps.to_disk) ok = ok && std::fflush(archive) == 0 && force(fileno(archive));
  // Coming after the forced archive, the record cannot be on the disk before the pictures it
  // vouches for.
  if (steps.record_after) ok = ok && force_record(beside);
  // fclose runs whatever happened before, and its own failure counts: without to_disk it is what
  // hands over the last buffered writes.
  return std::fclose(archive) == 0 && ok;
}
