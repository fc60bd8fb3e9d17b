#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Undo files written and read independently of the product code, for seeds,
// fixtures and oracles.

struct UndoRecord {
  std::string name;  // at most 255 bytes
  uint32_t offset = 0;
  uint32_t size = 0;
  std::vector<uint8_t> saved;  // the entry's first bytes as stored
};

// The record a run saves of `record`'s entry in `archive` (its bytes as stored).
UndoRecord saved_record_of(const std::vector<uint8_t>& archive, const std::string& name,
                           uint32_t offset, uint32_t size);

// The saved length the patcher uses for an entry of `size` (>= 17) bytes.
uint32_t reference_saved_length(uint32_t size);

// A version 1 file: SAVE records only, as the first release wrote them.
std::vector<uint8_t> encode_undo_file(const std::vector<UndoRecord>& records);

// A version 2 file built record by record; `commit` closes a group. With
// `floored`, as release 1.1 wrote it: a FLOR record after the header, written
// over at every commit with the start of the committing group; without, as
// the release before wrote it.
struct UndoJournalBuilder {
  std::vector<uint8_t> bytes;
  explicit UndoJournalBuilder(bool floored = false);
  void save(const UndoRecord& record);
  void plan(uint32_t targets);
  void held(uint32_t targets, const std::vector<uint32_t>& crcs);  // one crc per target, in order
  void commit();

 private:
  bool floored_;
  size_t group_start_;
  std::vector<uint8_t> group_bytes_;  // what the group crc runs over
  bool group_saves_ = false;
  void put_floor(uint64_t floor);
  void finish(size_t record_start, size_t head_end);
};

// Where each record of a version 2 (or 1) file lies, in file order, up to the
// first bytes that are no record.
struct UndoRecordSpan {
  std::string kind;  // "SAVE", "PLAN", "HELD", "ORIG", "COMT"
  size_t position = 0;
  size_t size = 0;
  size_t data_position = 0;  // SAVE: its saved bytes
  std::string name;          // SAVE
};
std::vector<UndoRecordSpan> undo_record_spans(const std::vector<uint8_t>& file);

// A version 2 file of this release (with its floor) as the release before
// wrote it, without one: the same records, the same groups.
std::vector<uint8_t> without_floor(const std::vector<uint8_t>& file);

// The file up to the end of its first commit: what a run stopped after it
// had announced its writes leaves; empty when there is no commit.
std::vector<uint8_t> up_to_first_commit(const std::vector<uint8_t>& file);

// Every SAVE record whose checksum holds, wherever it lies in the file.
std::vector<UndoRecord> checksummed_saves_anywhere(const std::vector<uint8_t>& file);

// crc32 of bytes, as the undo file uses it.
uint32_t undo_crc(const std::vector<uint8_t>& bytes);

// CRC-32C (Castagnoli, reflected 0x82F63B78), continuing `crc` (0 to start)
// over `length` bytes, bit by bit: HELD and ORIG records keep it.
uint32_t reference_crc32c(uint32_t crc, const uint8_t* bytes, size_t length);
