/*
 * Supplies the two callbacks through which insert_image consults the journal about one target. The
 * first judges a decoded block before it is written and the second passes the write's result back
 * to the journal. Both reach the same TargetDecision through the context pointer, so it must stay
 * alive as long as the returned BlockDecision is in use.
 */
#include "runs/journal_decision.h"

#include "archive/entry_layout.h"
#include "archive/file_opening.h"
#include "runs/target_verdict.h"

namespace {

// The targets from `first` on that a run may still write: an entry to write
// into and a source there to read. Asked only when the first write comes.
TargetSet may_still_write(const TargetNames targets[WEATHER_TARGET_COUNT],
                          const TargetEntry entries[WEATHER_TARGET_COUNT], int first) {
  TargetSet candidates = 0;
  for (int t = first; t < WEATHER_TARGET_COUNT; ++t)
    if (writable_entry(entries[t]) != nullptr && names_readable_file(targets[t].source_path))
      candidates |= target_bit(t);
  return candidates;
}

BlockVerdict decide_block(void* context, const uint8_t* block, uint32_t block_size) {
  TargetDecision& d = *static_cast<TargetDecision*>(context);
  // Noted before the verdict, so the report has the size even when the block is not written. The
  // target must have an entry.
  d.report->results[d.t].size = PictureSize{d.pixels->width, d.pixels->height,
                                     room_after_header(d.entries[d.t].entry->size)};
  WriteDecision decision = decide_write(d.journal, d.archive, d.t, block, block_size);
  // The announcement is made only for NeedsAnnouncement; any other decision counts as announced
  // without touching the journal. Starting at d.t leaves out the targets already handled.
  bool announced =
      decision != WriteDecision::NeedsAnnouncement ||
      announce_writes(d.journal, d.archive, may_still_write(d.targets, d.entries, d.t), d.t);
  BlockVerdict verdict = block_verdict(decision, announced);
  if (verdict == BlockVerdict::InPlace) d.report->results[d.t].in_place = true;
  return verdict;
}

void tell_write(void* context, bool whole) {
  TargetDecision& d = *static_cast<TargetDecision*>(context);
  note_write(d.journal, d.t, whole ? BlockWrite::Whole : BlockWrite::Failed);
}

}  // namespace

BlockDecision journal_decision(TargetDecision* target) {
  return BlockDecision{decide_block, tell_write, target};
}
