// Every scan of one source in one walk, for a disk image that may hold
// folders of every kind: each byte is read once and tested against each
// layout. Each scan's messages, their numbers and their order are those of
// the scan run alone (the maps, the chains and the record tests do not
// depend on one another); only the order between scans differs: the MBX
// records come during the walk.
#include "driver/ScanAll.h"

#include "dbx/DbxPasses.h"
#include "dbx/LiveBlockLayout.h"
#include "io/CFile64Ex.h"
#include "mbx/MbxRecord.h"
#include "output/MessageFile.h"
#include "session/Guard.h"
#include "session/PositionScan.h"
#include "session/ProgressSteps.h"
#include "session/RecoverySession.h"

namespace {

// Walk progress, 0 to 49, as in the first pass of a DBX scan; the chains
// delivered after the walk take it on to 100.
uint8_t WalkProgress(uint64_t nextPosition, uint64_t length) {
  return static_cast<uint8_t>(nextPosition * 50 / length);
}

template <class Pos> struct Maps;
template <> struct Maps<uint32_t> { using Map = OffsetMap; };
template <> struct Maps<uint64_t> { using Map = WideOffsetMap; };

template <EventPolicy Policy, class Pos>
int32_t ScanAllWith(RecoverySession &session, CFile64Ex &reader,
                    const CString &outputFolder) {
  using Map = typename Maps<Pos>::Map;
  Map liveVisited, liveHeads, engineVisited, engineHeads;
  uint32_t found = 0;
  MessageFile live(session, outputFolder, MessageScan::Held);
  MessageFile engine(session, outputFolder, MessageScan::Deleted);
  MessageFile mbx(session, outputFolder, MessageScan::Mbx);
  Guarded(
      [&] {
        reader.Seek(0, CFile64::begin);
        const uint64_t length = reader.GetLength();
        dbx::HeadSearch<LiveBlockLayout, Pos, Map> liveSearch(liveVisited,
                                                              liveHeads);
        dbx::HeadSearch<EngineBlockLayout, Pos, Map> engineSearch(engineVisited,
                                                                  engineHeads);
        ProgressSteps<WalkProgress> progress(length,
                                             scan::kLastProgressNext<Pos>);
        const scan::HeaderShape shapes[] = {
            {LiveBlockLayout::kHeaderSize, LiveBlockLayout::kHeadWordOffset,
             LiveBlockLayout::kHeadWord},
            {EngineBlockLayout::kHeaderSize, EngineBlockLayout::kHeadWordOffset,
             EngineBlockLayout::kHeadWord},
            {MbxRecord::kHeaderSize, MbxRecord::kHeadWordOffset,
             MbxRecord::kHeadWord}};
        uint32_t records = 0;
        scan::WalkPositions<Pos, Policy>(
            session, reader, length, scan::ShapeSet<3>(shapes), progress,
            [&](Pos p, const uint8_t *header, uint32_t got) {
              if (got >= LiveBlockLayout::kHeaderSize)
                liveSearch.Test(reader, p, header);
              if (got >= EngineBlockLayout::kHeaderSize)
                engineSearch.Test(reader, p, header);
              if (got < MbxRecord::kHeaderSize ||
                  !MbxRecord::IsAccepted(header))
                return;
              ++records;
              const SourceRanges record = {
                  {uint64_t(p) + MbxRecord::kHeaderSize,
                   MbxRecord::DataLength(header)}};
              if (!mbx.Deliver(reader, records, p, 0, record))
                session.Send(EVENT_TEMP_OPEN_FAILED,
                             mbx.TempPath().GetString());
            });
        const uint32_t liveCount = liveSearch.Finish();
        const uint32_t engineCount = engineSearch.Finish();
        found = records + liveCount + engineCount;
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
