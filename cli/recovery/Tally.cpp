// The counts of a run (see Tally.h).
#include "recovery/Tally.h"

#include "naming/ScanTable.h"
#include "recovery/Options.h"

namespace recovery {

report::MessageState Tally::Count(const zervo::write::MessageOutcome &outcome,
                                  const std::string &source) {
  using report::MessageState;
  const MessageRecord &message = outcome.record;
  // A copy not kept, as opposed to a message that could not be written.
  const bool duplicate = !outcome.duplicateOf.empty() && outcome.reason.empty();
  const MessageState state =
      outcome.interrupted ? MessageState::Interrupted
      : duplicate         ? MessageState::Duplicate
      : outcome.overLimit ? MessageState::OverLimit
      // In a dry run every message read whole stands for one written.
      : message.written || m_dryRun ? MessageState::Kept
                                    : MessageState::NotWritten;
  // A fragment is no message: it is counted apart from the scans' counts.
  std::pair<uint32_t, uint32_t> fragmentCounts;
  std::pair<uint32_t, uint32_t> *counts = &m_source.back().second;
  for (auto &scan : m_source)
    if (scan.first == message.scan)
      counts = &scan.second;
  if (outcome.fragment)
    counts = &fragmentCounts;
  ++counts->first;
  switch (state) {
  case MessageState::Kept:
    ++counts->second;
    switch (outcome.wholeness) {
    case zervo::write::Wholeness::Fragment:
      ++m_fragments;
      break;
    case zervo::write::Wholeness::Cut:
      ++m_cut;
      break;
    case zervo::write::Wholeness::Damaged:
      ++m_damaged;
      break;
    case zervo::write::Wholeness::Whole:
      ++m_whole;
      break;
    }
    if (message.cut && !outcome.fragment)
      ++m_pastEnd;
    if (m_dedup)
      m_kept.emplace(
          outcome.sha256,
          m_dryRun ? source + " (" + naming::KindOf(message.scan).name +
                         " message " + std::to_string(message.number) + ")"
                   : message.path);
    break;
  case MessageState::Duplicate:
    ++m_duplicates;
    break;
  case MessageState::OverLimit:
    ++m_overLimit;
    break;
  case MessageState::NotWritten:
    ++m_notWritten;
    ++m_notWrittenBy[outcome.reason];
    break;
  case MessageState::Interrupted:
    break;
  }
  return state;
}

uint32_t Tally::SourceFound() const {
  uint32_t n = 0;
  for (const auto &scan : m_source)
    n += scan.second.first;
  return n;
}

uint32_t Tally::SourceKept() const {
  uint32_t n = 0;
  for (const auto &scan : m_source)
    n += scan.second.second;
  return n;
}

void Tally::Into(report::RunReport &run) const {
  run.notWritten = m_notWritten;
  run.overLimit = m_overLimit;
  run.cut = m_cut;
  run.duplicates = m_duplicates;
  run.whole = m_whole;
  run.pastEnd = m_pastEnd;
  run.damaged = m_damaged;
  run.fragments = m_fragments;
  run.notWrittenBy = m_notWrittenBy;
}

int StatusOf(const report::RunReport &run, bool manifestWhole) {
  return run.single && run.unread != 0               ? kFailed
         : run.interrupted && run.terminated         ? kTerminated
         : run.interrupted                           ? kInterrupted
         : run.unread != 0 || !run.allListed         ? kFailed
         : run.found == 0 && run.fragments == 0      ? kFoundNone
         : run.notWritten > 0 || !manifestWhole      ? kSomeNotWritten
         : run.overLimit > 0                         ? kOverLimit
         : run.cut + run.damaged + run.fragments > 0 ? kNotWhole
                                                     : kAllWritten;
}

} // namespace recovery
