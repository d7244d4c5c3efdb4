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
#include "session/OffsetMap.h"
#include "session/RecoverySession.h"

namespace dbx {

// The maps of the passes over positions of type Pos.
template <class Pos> struct PassMaps;
template <> struct PassMaps<uint32_t> { using Map = OffsetMap; };
template <> struct PassMaps<uint64_t> { using Map = WideOffsetMap; };
template <class Pos> using PassMap = typename PassMaps<Pos>::Map;

constexpr uint32_t kVisitedBuckets = 199999;
constexpr uint32_t kHeadBuckets = 14983;

// Pass 1, its decisions written once: a position that passes the head test
// and that no chain reached before is a head, and its chain is walked,
// marking its blocks, up to the first head found before it runs into: that
// head is taken out of the heads (its chain is the tail of this one). One
// walk over the positions calls Test at each, which reads the chain from
// the source; the walk split by ranges (below) hands Take the positions
// that a range's walk found the chain to reach. The maps are an OffsetMap
// pair for 32-bit positions, a WideOffsetMap pair for 64-bit; they are reset
// here.
template <class Layout, class Pos, class Map> class HeadSearch {
public:
  HeadSearch(Map &visitedBlocks, Map &chainHeads)
      : m_visitedBlocks(visitedBlocks), m_chainHeads(chainHeads) {
    m_visitedBlocks.Reset(kVisitedBuckets);
    m_chainHeads.Reset(kHeadBuckets);
  }

  void Test(CFile64Ex &reader, Pos p, const uint8_t *header) {
    Pos shift = 0;
    if (Layout::IsChainHead(reader, p, header, shift) && Wants(p))
      Take(p, shift, [&](auto reach) {
        FollowChain<Layout>(reader, p, shift, reach,
                            [](Pos, const DbxBlockHeader &) {});
      });
  }

  // Whether a position that passed the head test becomes a head: no chain
  // reached it before.
  bool Wants(Pos p) const { return !m_visitedBlocks.Contains(p); }

  // Takes the head at p: `chain(reach)` calls reach(q) for the positions
  // its chain reaches, in chain order, until reach answers false (at the
  // first head found before, taken out of the heads; nothing is marked
  // there).
  template <class Chain> void Take(Pos p, Pos shift, Chain chain) {
    chain([&](Pos q) {
      if (m_chainHeads.Contains(q)) {
        m_chainHeads.Remove(q);
        return false;
      }
      m_visitedBlocks.Set(q, 0);
      return true;
    });
    m_chainHeads.Set(p, shift);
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

// Pass 1 split by ranges of the source, for walks that run side by side:
// RangeHeads keeps what the walk over one range finds, MergeHeads puts
// the ranges' finds together in position order into the maps that
// HeadSearch would have left. HeadSearch's decisions at a position depend on
// the chains walked before it, in every range; what a chain reaches does not
// (the blocks it reads are the source's), only where its walk stops does (at
// the first head it runs into). So a range keeps every position that passes the
// head test, with its shift and the positions its chain reaches when nothing
// stops it, and the merge replays HeadSearch's decisions on them without
// reading the source again.
//
// A range does not follow the chain of a position that one of its own
// earlier chains reached: in the whole walk such a position is almost
// always a visited block and no head (a block of a live chain passes the
// head test too, and those chains would be followed block by block). Where
// the merge finds that it is a head after all, it follows the chain itself.
template <class Layout, class Pos, class Map> class RangeHeads {
public:
  struct Candidate {
    Pos p;
    Pos shift;
    uint32_t first; // its chain's positions in m_reached: [first, end)
    uint32_t end;   // first == end == kNotFollowed: not followed here
  };
  static constexpr uint32_t kNotFollowed = UINT32_MAX;

  // The map's buckets come with its first position: a range without heads
  // costs nothing.
  RangeHeads() : m_seen(kVisitedBuckets) {}

  void Test(CFile64Ex &reader, Pos p, const uint8_t *header) {
    Pos shift = 0;
    if (!Layout::IsChainHead(reader, p, header, shift))
      return;
    Candidate c{p, shift, kNotFollowed, kNotFollowed};
    if (!m_seen.Contains(p)) {
      c.first = static_cast<uint32_t>(m_reached.size());
      FollowChain<Layout>(
          reader, p, shift,
          [&](Pos q) {
            m_reached.push_back(q);
            m_seen.Set(q, 0);
            return true;
          },
          [](Pos, const DbxBlockHeader &) {});
      c.end = static_cast<uint32_t>(m_reached.size());
    }
    m_candidates.push_back(c);
  }

  // The end of the range's walk: its own map of reached positions is let go.
  void Finish() { m_seen.Clear(); }

  const std::vector<Candidate> &Candidates() const { return m_candidates; }
  const std::vector<Pos> &Reached() const { return m_reached; }

private:
  std::vector<Candidate> m_candidates; // in position order
  std::vector<Pos> m_reached;
  Map m_seen;
};

// HeadSearch's decisions over the ranges' candidates, the ranges in
// position order, as one walk would have made them; the maps are left as
// HeadSearch leaves them. The heads found.
template <class Layout, class Pos, class Map>
uint32_t
MergeHeads(CFile64Ex &reader,
           const std::vector<const RangeHeads<Layout, Pos, Map> *> &ranges,
           Map &visitedBlocks, Map &chainHeads) {
  HeadSearch<Layout, Pos, Map> search(visitedBlocks, chainHeads);
  std::vector<Pos> own; // a chain that its range did not follow
  for (const auto *range : ranges) {
    const std::vector<Pos> &reached = range->Reached();
    for (const auto &c : range->Candidates()) {
      if (!search.Wants(c.p))
        continue;
      const Pos *from = nullptr, *end = nullptr;
      if (c.first != RangeHeads<Layout, Pos, Map>::kNotFollowed) {
        from = reached.data() + c.first;
        end = reached.data() + c.end;
      } else {
        own.clear();
        FollowChain<Layout>(
            reader, c.p, c.shift,
            [&](Pos at) {
              own.push_back(at);
              return true;
            },
            [](Pos, const DbxBlockHeader &) {});
        from = own.data();
        end = own.data() + own.size();
      }
      search.Take(c.p, c.shift, [&](auto reach) {
        for (const Pos *q = from; q != end && reach(*q); ++q) {
        }
      });
    }
  }
  return search.Finish();
}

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
    const MessageEnding ending =
        ExtractChain<Layout>(reader, head.first, head.second, ranges);
    if (!message.Deliver(reader, n, head.first,
                         static_cast<uint32_t>(head.second), ranges, ending)) {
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
