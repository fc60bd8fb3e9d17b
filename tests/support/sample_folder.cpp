/*
 * Builds the archive, PNG sources and expected texts that patch tests start from, and the undo
 * files that earlier releases would have left for that archive. The target table from
 * weather_targets fixes the order for the whole code: targets, records and pictures in a
 * SampleFolder run in parallel, so one index serves all three. write_sample_folder must come
 * first, since the undo builders read original bytes, offsets and sizes from the sample it
 * returns. Undo data leaves out SKIPPED_TARGET, which brings the 33 entries down to the 32 that
 * the marks cover.
 */
#include "support/sample_folder.h"

#include "support/undo_writer.h"

#include <cstdio>

#include "support/files.h"

std::vector<WeatherTarget> weather_targets(bool with_skipped) {
  std::vector<WeatherTarget> targets;
  char number[8];
  for (int n = 0; n <= 17; ++n) {
    // The first series has 18 numbers and the second 15, so 33 targets come out with number 11 and
    // 32 without it; the undo marks rely on that 32.
    if (n == 11 && !with_skipped) continue;
    std::snprintf(number, sizeof number, "%03d", n);
    targets.push_back({std::string("data/infoeffect/weatherName") + number + ".cv2",
                       std::string("weather/weatherName") + number});
  }
  for (int n = 0; n <= 14; ++n) {
    std::snprintf(number, sizeof number, "%03d", n);
    targets.push_back({std::string("data/infoeffect/weatherNameB") + number + ".cv2",
                       std::string("weather/weatherNameB") + number});
  }
  return targets;
}

std::string source_path(const WeatherTarget& target, const std::string& suffix) {
  return target.source_stem + suffix + ".png";
}

// Each target adds one line in table order. `outcome` has to bring its own line end, because none
// is added here.
std::string expected_run_output(const std::string& suffix, const std::string& outcome) {
  std::string out = "Opening rm384a.dat ... OK\nInserting images:\n";
  for (const WeatherTarget& target : weather_targets()) {
    std::string line = outcome;
    size_t at = line.find("{source}");
    // 8 is the length of "{source}". Just the first one in the line is replaced, and an outcome
    // without it is used as given.
    if (at != std::string::npos) line.replace(at, 8, source_path(target, suffix));
    out += "  " + target.target_name + " ... " + line;
  }
  return out + "Done\n";
}

SampleFolder write_sample_folder(const std::string& folder, const std::string& suffix) {
  SampleFolder sample;
  sample.targets = weather_targets(true);
  std::vector<StoredEntry> entries{{"data/system/title.cv2", cv2_entry_data(64, 1)}};
  // Position of each target's entry in `entries`. It differs from the target index because the
  // title comes first and extra entries follow targets 4, 12, 20 and 28: target 4 is entry 5,
  // target 5 is entry 7.
  std::vector<size_t> target_entry;
  for (size_t i = 0; i < sample.targets.size(); ++i) {
    // Sizes and formats vary with the index to cover different cases: widths run 12, 15, 18, 21,
    // 24 and heights 3, 4, 5. Target 1 is 15 x 4, so its block takes 240 bytes and its entry data
    // is asked for with 251.
    uint32_t width = 12 + static_cast<uint32_t>(i % 5) * 3;
    uint32_t height = 3 + static_cast<uint32_t>(i % 3);
    PngPicture picture = make_picture(width, height, 6, i % 4 == 3 ? 16 : 8,
                                      static_cast<unsigned>(i));
    picture.interlaced = i % 7 == 2;
    // Some entries hold exactly the block, others have bytes after it.
    uint32_t slack = i % 2 == 0 ? 0 : 11;
    // Noted before the push, while the size still equals the index that the new entry will get.
    target_entry.push_back(entries.size());
    entries.push_back({sample.targets[i].target_name,
                       cv2_entry_data(width * height * 4 + slack, static_cast<uint8_t>(i))});
    if (i % 8 == 4) entries.push_back({"data/effect/other" + std::to_string(i) + ".cv2",
                                       cv2_entry_data(40, static_cast<uint8_t>(i + 100))});
    write_file(folder + "/" + source_path(sample.targets[i], suffix), encode_png(picture));
    sample.pictures.push_back(picture);
  }
  entries.push_back({"sound/bgm01.ogg", std::vector<uint8_t>(300, 0x42)});
  sample.archive = build_archive(entries);
  // The offsets are known only after build_archive has laid out the entries, hence this second
  // pass.
  for (size_t entry : target_entry) sample.records.push_back(sample.archive.records[entry]);
  write_file(folder + "/rm384a.dat", sample.archive.bytes);
  return sample;
}

void write_other_pictures(const std::string& folder, const SampleFolder& sample,
                          const std::string& suffix, unsigned seed) {
  // Only the files change: `sample.pictures` keeps describing the first sources. Dimensions are
  // kept so that the new blocks need the same room in the entries.
  for (size_t t = 0; t < sample.targets.size(); ++t) {
    const PngPicture& shape = sample.pictures[t];
    write_file(folder + "/" + source_path(sample.targets[t], suffix),
               encode_png(make_picture(shape.width, shape.height, 6, 8, seed + unsigned(t))));
  }
}

std::vector<uint8_t> first_release_undo_file(const SampleFolder& sample) {
  std::vector<UndoRecord> records;
  for (size_t t = 0; t < sample.targets.size(); ++t)
    if (sample.targets[t].target_name != SKIPPED_TARGET)
      records.push_back(saved_record_of(sample.archive.bytes, sample.records[t].name,
                                        sample.records[t].offset, sample.records[t].size));
  return encode_undo_file(records);
}

// Offsets and sizes come from the sample, so `archive` must have the same layout and reach at
// least to the end of the last stretch.
std::vector<uint32_t> stretch_crc32cs(const SampleFolder& sample,
                                      const std::vector<uint8_t>& archive) {
  std::vector<uint32_t> crcs;
  for (size_t t = 0; t < sample.targets.size(); ++t)
    if (sample.targets[t].target_name != SKIPPED_TARGET)
      crcs.push_back(reference_crc32c(0, archive.data() + sample.records[t].offset,
                                      reference_saved_length(sample.records[t].size)));
  return crcs;
}

namespace {

// Every target of the table: the sample has an entry for each.
const uint32_t EVERY_TARGET = 0xFFFFFFFFu;

// The marks a run of 1.1 leaves once it has written every target: its PLAN
// closes the group that saved (or holds nothing but it), HELD its own.
void add_marks(UndoJournalBuilder& journal, const SampleFolder& sample,
               const std::vector<uint8_t>& patched_archive) {
  // The mask has 32 bits set and stretch_crc32cs gives 32 values, as a HELD record needs one CRC
  // for each set bit.
  journal.plan(EVERY_TARGET);
  journal.commit();
  journal.held(EVERY_TARGET, stretch_crc32cs(sample, patched_archive));
  journal.commit();
}

}  // namespace

UndoJournalBuilder release_1_1_journal(const SampleFolder& sample,
                                       const std::vector<uint8_t>& patched_archive, bool floored) {
  UndoJournalBuilder journal(floored);
  // A new file opens with the saves alone: no ORIG, no PLAC.
  for (size_t t = 0; t < sample.targets.size(); ++t)
    if (sample.targets[t].target_name != SKIPPED_TARGET)
      journal.save(saved_record_of(sample.archive.bytes, sample.records[t].name,
                                   sample.records[t].offset, sample.records[t].size));
  // No commit comes between the saves and this call, so its PLAN joins their group and the first
  // commit covers both.
  add_marks(journal, sample, patched_archive);
  return journal;
}

std::vector<uint8_t> release_1_1_undo_file(const SampleFolder& sample,
                                           const std::vector<uint8_t>& patched_archive,
                                           bool floored) {
  return release_1_1_journal(sample, patched_archive, floored).bytes;
}

void add_release_1_1_run(UndoJournalBuilder& journal, const SampleFolder& sample,
                         const std::vector<uint8_t>& patched_archive) {
  // The journal should stand just after a commit; records still open would be drawn into the group
  // of this PLAN.
  add_marks(journal, sample, patched_archive);
}
