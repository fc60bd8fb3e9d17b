/*
 * Turns a journal decision into what happens to a block, and an insert outcome into one of five
 * verdicts to be counted.
 */
#include "runs/target_verdict.h"

BlockVerdict block_verdict(WriteDecision decision, bool announced) {
  switch (decision) {
    case WriteDecision::InPlace: return BlockVerdict::InPlace;
    case WriteDecision::Write: return BlockVerdict::Write;
    case WriteDecision::NeedsAnnouncement:
      // The same decision goes either way: without its announcement the block must not be written.
      return announced ? BlockVerdict::Write : BlockVerdict::Refused;
    case WriteDecision::Refused: break;
  }
  // A decision with no case of its own ends here too, so it writes nothing.
  return BlockVerdict::Refused;
}

Verdict verdict_of(InsertOutcome outcome, bool in_place) {
  switch (outcome) {
    // `in_place` counts only with Written; other outcomes ignore it.
    case InsertOutcome::Written: return in_place ? Verdict::InPlace : Verdict::Written;
    case InsertOutcome::SourceMissing: return Verdict::NoSource;
    case InsertOutcome::NotInIndex: return Verdict::NoEntry;
    default: return Verdict::NotWritten;
  }
}

void count_verdict(VerdictCounts* counts, Verdict verdict) {
  switch (verdict) {
    case Verdict::Written: ++counts->written; return;
    case Verdict::InPlace: ++counts->in_place; return;
    case Verdict::NoSource: ++counts->no_source; return;
    case Verdict::NoEntry: ++counts->no_entry; return;
    case Verdict::NotWritten: ++counts->not_written; return;
  }
}
