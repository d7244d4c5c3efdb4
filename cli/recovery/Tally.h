// The counts of a run: what became of every message (kept, a copy not kept
// again, over the output limit, interrupted, not written and why), per scan
// of the source being recovered and for the whole run; how whole the
// messages kept are (whole, cut short, damaged inside) and the fragments
// kept, which are not counted as messages; the digests of the messages
// kept, for --dedup; and the exit status they make.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "report/Reporter.h"
#include "write/HostWriter.h"

namespace recovery {

class Tally {
public:
  Tally(bool dryRun, bool dedup) : m_dryRun(dryRun), m_dedup(dedup) {}

  // A source begins; then each of its scans.
  void BeginSource() { m_source.clear(); }
  void BeginScan(MessageScan scan) { m_source.push_back({scan, {0, 0}}); }
  // What became of `outcome`, a message of `source`, counted.
  report::MessageState Count(const zervo::write::MessageOutcome &outcome,
                             const std::string &source);

  // The digests of the messages kept so far with the name of each one's
  // first copy (its file, or in a dry run its place in the source); null
  // without --dedup.
  const std::unordered_map<std::string, std::string> *Kept() const {
    return m_dedup ? &m_kept : nullptr;
  }

  // The source's counts per scan, in its scans' order: found, kept.
  const std::vector<std::pair<MessageScan, std::pair<uint32_t, uint32_t>>> &
  SourceCounts() const {
    return m_source;
  }
  uint32_t SourceFound() const;
  uint32_t SourceKept() const;

  // The run's totals, into `run`.
  void Into(report::RunReport &run) const;

private:
  bool m_dryRun;
  bool m_dedup;
  std::vector<std::pair<MessageScan, std::pair<uint32_t, uint32_t>>> m_source;
  uint32_t m_notWritten = 0;
  uint32_t m_overLimit = 0;
  uint32_t m_cut = 0;
  uint32_t m_duplicates = 0;
  // The messages kept by how whole they are, and the fragments kept.
  uint32_t m_whole = 0, m_pastEnd = 0, m_damaged = 0, m_fragments = 0;
  std::map<std::string, uint32_t> m_notWrittenBy;
  std::unordered_map<std::string, std::string> m_kept;
};

// The exit status of a run that recovered its sources (see Options.h).
int StatusOf(const report::RunReport &run, bool manifestWhole);

} // namespace recovery
