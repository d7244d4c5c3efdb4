// Every scan of one source in one walk, for a disk image that may hold
// folders of every kind: each byte is read once and tested against each
// layout. Each scan's messages, their numbers and their order are those of
// the scan run alone (the maps, the chains and the record tests do not
// depend on one another); only the order between scans differs: the MBX
// records come first, then the chains of the live layout, then those of
// the engine's layout.
//
// Under the thinned events the walk is split into ranges of the source that
// threads walk side by side (session/RangeWalk.h). The ranges keep what
// they find, and after the walk their finds are put together in position
// order (dbx::MergeHeads for the chains), so the messages and their numbers
// are those of one walk however many threads walked. Under the
// every-position events there is one walk, on the calling thread.
#include "scanall/ScanAll.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "dbx/DbxPasses.h"
#include "dbx/LiveBlockLayout.h"
#include "io/CFile64Ex.h"
#include "mbx/MbxRecord.h"
#include "mbx/MbxRecordEnd.h"
#include "output/MessageFile.h"
#include "session/Guard.h"
#include "session/PositionScan.h"
#include "session/ProgressSteps.h"
#include "session/RangeWalk.h"
#include "session/RecoverySession.h"

namespace {

// Walk progress, 0 to 49, as in the first pass of a DBX scan; the chains
// delivered after the walk take it on to 100.
uint8_t WalkProgress(uint64_t nextPosition, uint64_t length) {
  return static_cast<uint8_t>(nextPosition * 50 / length);
}

// What the walk over one range of the source finds.
template <class Pos> struct RangeFinds : scan::WalkRange {
  using Map = dbx::PassMap<Pos>;
  dbx::RangeHeads<LiveBlockLayout, Pos, Map> live;
  dbx::RangeHeads<EngineBlockLayout, Pos, Map> engine;
  std::vector<std::pair<Pos, uint32_t>> records; // MBX: position, data bytes
};

// Walks the range of `finds` with `reader`; the session's events and its
// `scanned` are those of the walk.
template <class Pos, EventPolicy Policy, class Progress>
void WalkRange(RecoverySession &session, CFile64Ex &reader, uint64_t length,
               Progress &progress, RangeFinds<Pos> &finds) {
  reader.Seek(int64_t(finds.from), CFile64::begin);
  // The walk reads the range and the header of its last position.
  reader.ReadsForwardTo(
      finds.stop >= length
          ? length
          : std::min(length, finds.stop + scan::kMaxHeaderSize));
  const scan::HeaderShape shapes[] = {
      {LiveBlockLayout::kHeaderSize, LiveBlockLayout::kHeadWordOffset,
       LiveBlockLayout::kHeadWord},
      {EngineBlockLayout::kHeaderSize, EngineBlockLayout::kHeadWordOffset,
       EngineBlockLayout::kHeadWord},
      {MbxRecord::kHeaderSize, MbxRecord::kHeadWordOffset,
       MbxRecord::kHeadWord}};
  scan::WalkPositions<Pos, Policy>(
      session, reader, length, scan::ShapeSet<3>(shapes), progress,
      [&](Pos p, const uint8_t *header, uint32_t got) {
        if (got >= LiveBlockLayout::kHeaderSize)
          finds.live.Test(reader, p, header);
        if (got >= EngineBlockLayout::kHeaderSize)
          finds.engine.Test(reader, p, header);
        if (got >= MbxRecord::kHeaderSize && MbxRecord::IsAccepted(header))
          finds.records.emplace_back(p, MbxRecord::DataLength(header));
      },
      finds.stop);
  reader.ReadsForwardTo(0); // the chains are read out of order
  finds.live.Finish();
  finds.engine.Finish();
}

template <EventPolicy Policy, class Pos>
int32_t ScanAllWith(RecoverySession &session, CFile64Ex &reader,
                    const CString &outputFolder) {
  using Map = dbx::PassMap<Pos>;
  Map liveVisited, liveHeads, engineVisited, engineHeads;
  uint32_t found = 0;
  MessageFile live(session, outputFolder, MessageScan::Held);
  MessageFile engine(session, outputFolder, MessageScan::Deleted);
  MessageFile mbx(session, outputFolder, MessageScan::Mbx);
  Guarded(
      [&] {
        const uint64_t length = reader.GetLength();
        // The positions a walk tests: to the end, or to the last of Pos.
        const uint64_t positions =
            sizeof(Pos) < sizeof(uint64_t)
                ? std::min<uint64_t>(length, scan::kLastPosition<Pos> + 1)
                : length;
        const uint64_t threads = scan::ThreadCount(session.options, positions);
        auto ranges = scan::SplitPositions<RangeFinds<Pos>>(
            positions, scan::RangeCount(threads, positions));
        if (ranges.size() == 1) {
          ProgressSteps<WalkProgress> progress(length,
                                               scan::kLastProgressNext<Pos>);
          WalkRange<Pos, Policy>(session, reader, length, progress, *ranges[0]);
        } else {
          scan::WalkRanges<WalkProgress>(
              session, reader, length, threads, ranges,
              [length](RecoverySession &events, CFile64Ex &own,
                       scan::RangeProgress &progress, RangeFinds<Pos> &range) {
                WalkRange<Pos, EventPolicy::Thinned>(events, own, length,
                                                     progress, range);
              });
        }

        // The finds of the ranges in position order.
        std::vector<const dbx::RangeHeads<LiveBlockLayout, Pos, Map> *>
            liveRanges;
        std::vector<const dbx::RangeHeads<EngineBlockLayout, Pos, Map> *>
            engineRanges;
        uint32_t records = 0;
        for (const auto &range : ranges) {
          liveRanges.push_back(&range->live);
          engineRanges.push_back(&range->engine);
          records += static_cast<uint32_t>(range->records.size());
        }
        const uint32_t liveCount = dbx::MergeHeads<LiveBlockLayout, Pos>(
            reader, liveRanges, liveVisited, liveHeads);
        const uint32_t engineCount = dbx::MergeHeads<EngineBlockLayout, Pos>(
            reader, engineRanges, engineVisited, engineHeads);
        found = records + liveCount + engineCount;

        // The MBX records, numbered in position order, each after a
        // cancel query.
        uint32_t number = 0;
        for (const auto &range : ranges)
          for (const auto &record : range->records) {
            if (session.Send(EVENT_CANCEL_QUERY, nullptr) != 0)
              return;
            const SourceRanges data = {
                {uint64_t(record.first) + MbxRecord::kHeaderSize,
                 record.second}};
            mbx::RecordBytes bytes(reader, data[0], session.options.unreadable);
            if (!mbx.Deliver(reader, ++number, record.first, 0, data,
                             MessageEnding(), &bytes))
              session.Send(EVENT_TEMP_OPEN_FAILED, mbx.TempPath().GetString());
          }
        ranges.clear();
        const uint32_t chains = liveCount + engineCount;
        if (dbx::DeliverChains<LiveBlockLayout, Pos>(session, reader, live,
                                                     liveHeads, 0, chains))
          dbx::DeliverChains<EngineBlockLayout, Pos>(
              session, reader, engine, engineHeads, liveCount, chains);
      },
      [&](const CException *e) { SendGeneralError(session, e); },
      [&] { SendUnknownError(session); });
  return found != 0 ? 1 : 0;
}

} // namespace

int32_t ScanAll(RecoverySession &session, CFile64Ex &reader,
                const CString &outputFolder) {
  return scan::WithPolicyAndPositions(session, [&](auto policy, auto position) {
    return ScanAllWith<decltype(policy)::value, decltype(position)>(
        session, reader, outputFolder);
  });
}
