// The two passes of the DBX scan over one block layout, apart from the
// walk that drives the first: the scan of one layout walks for them alone,
// and the walk of several scans drives them for both layouts at once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "dbx/DbxChain.h"
#include "io/CFile64Ex.h"
#include "output/MessageFile.h"
#include "resources/StringIds.h"
#include "session/RecoverySession.h"

namespace dbx {

constexpr uint32_t kVisitedBuckets = 199999;
constexpr uint32_t kHeadBuckets = 14983;

// Pass 1 over the positions a walk hands it: a position that passes the
// head test and that no chain reached before is a head, and its chain is
// walked (marking its blocks, demoting the heads it runs into). The maps
// are the session's OffsetMap pair for 32-bit positions, a WideOffsetMap
// pair for 64-bit; they are reset here.
template <class Layout, class Pos, class Map> class HeadSearch {
public:
  HeadSearch(Map &visitedBlocks, Map &chainHeads)
      : m_visitedBlocks(visitedBlocks), m_chainHeads(chainHeads) {
    m_visitedBlocks.Reset(kVisitedBuckets);
    m_chainHeads.Reset(kHeadBuckets);
  }

  void Test(CFile64Ex &reader, Pos p, const uint8_t *header) {
    Pos shift = 0;
    if (Layout::IsChainHead(reader, p, header, shift) &&
        !m_visitedBlocks.Contains(p)) {
      WalkChain<Layout>(reader, p, shift, m_visitedBlocks, m_chainHeads);
      m_chainHeads.Set(p, shift);
    }
  }

  // The end of pass 1: the visited blocks are let go; the heads found.
  uint32_t Finish() {
    m_visitedBlocks.Clear();
    return m_chainHeads.Count();
  }

private:
  Map &m_visitedBlocks;
  Map &m_chainHeads;
};

// Pass 2: the heads in the map's iteration order, numbered from 1, each
// chain extracted and delivered as one message, with a cancel query before
// and a progress event after each: 50 + (before + n) * 50 / total for the
// n-th, where `before` messages of `total` were delivered by other scans
// of the run. False when cancelled.
template <class Layout, class Pos, class Map>
bool DeliverChains(RecoverySession &session, CFile64Ex &reader,
                   MessageFile &message, const Map &chainHeads, uint32_t before,
                   uint32_t total) {
  std::vector<std::pair<Pos, Pos>> heads;
  heads.reserve(chainHeads.Count());
  chainHeads.ForEach([&](Pos p, Pos shift) { heads.emplace_back(p, shift); });
  uint32_t n = 1;
  SourceRanges ranges;
  for (const auto &head : heads) {
    if (session.Send(EVENT_CANCEL_QUERY, nullptr) != 0)
      return false;
    ranges.clear();
    ExtractChain<Layout>(reader, head.first, head.second, ranges);
    if (!message.Deliver(reader, n, head.first,
                         static_cast<uint32_t>(head.second), ranges)) {
      CString text;
      text.LoadString(IDS_ERROR_TEMP_FILE);
      session.Send(EVENT_ERROR_TEXT, text.GetString());
    }
    uint8_t progress =
        static_cast<uint8_t>(50 + uint64_t(before + n) * 50 / total);
    session.Send(EVENT_PROGRESS, &progress);
    ++n;
  }
  return true;
}

} // namespace dbx
