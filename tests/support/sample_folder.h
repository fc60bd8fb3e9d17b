#pragma once

#include <string>
#include <vector>

#include "support/archive_writer.h"
#include "support/png_writer.h"
#include "support/undo_writer.h"

struct WeatherTarget {
  std::string target_name;  // data/infoeffect/weatherName000.cv2
  std::string source_stem;  // weather/weatherName000
};

/// The 32 targets in the order the patcher walks them; with `with_skipped`,
/// number 11 of the first series too (which the patcher must never touch).
std::vector<WeatherTarget> weather_targets(bool with_skipped = false);
std::string source_path(const WeatherTarget& target, const std::string& suffix);

/// Number 11 of the first series: in the archive, never patched.
const char* const SKIPPED_TARGET = "data/infoeffect/weatherName011.cv2";

/// Standard output of a run in which every target gets `outcome`; "{source}"
/// in it stands for the target's source path.
std::string expected_run_output(const std::string& suffix, const std::string& outcome);

struct SampleFolder {
  BuiltArchive archive;
  std::vector<WeatherTarget> targets;  // every target in the archive, number 11 included
  std::vector<ListRecord> records;     // where each target's entry lies, same order
  std::vector<PngPicture> pictures;    // the source of each target, same order
};

/// New 8-bit RGBA sources of the same sizes for every target of `sample`
/// (names ending in `suffix`), so that a later run writes other bytes.
void write_other_pictures(const std::string& folder, const SampleFolder& sample,
                          const std::string& suffix, unsigned seed);

/// An undo file as the first release wrote it, holding the original of every
/// target of `sample` (not number 11).
std::vector<uint8_t> first_release_undo_file(const SampleFolder& sample);

/// The CRC-32C of each target's saved stretch (not number 11's) in `archive`,
/// as stored, in target order: what a HELD record of release 1.1 keeps.
std::vector<uint32_t> stretch_crc32cs(const SampleFolder& sample,
                                      const std::vector<uint8_t>& archive);

/// The journal that a first patch run of release 1.1 leaves (with a floor)
/// or one of the release before (`floored` false), having patched
/// `patched_archive` from the sample's archive: a SAVE of every target's
/// original (1.1 saved those whose source opened: the sample has all), a
/// PLAN of them all, a commit; then their HELD, a commit.
UndoJournalBuilder release_1_1_journal(const SampleFolder& sample,
                                       const std::vector<uint8_t>& patched_archive, bool floored);
std::vector<uint8_t> release_1_1_undo_file(const SampleFolder& sample,
                                           const std::vector<uint8_t>& patched_archive,
                                           bool floored);

/// What a later run of that release appends after writing new pictures into
/// every target, leaving `patched_archive`: a PLAN of them all, a commit;
/// their HELD, a commit.
void add_release_1_1_run(UndoJournalBuilder& journal, const SampleFolder& sample,
                         const std::vector<uint8_t>& patched_archive);

/// Writes rm384a.dat, holding every target (number 11 included) between
/// entries of other folders, and an RGBA source under weather/ for each target
/// with names ending in `suffix` ("" or "en").
SampleFolder write_sample_folder(const std::string& folder, const std::string& suffix);
