// The DBX scan: pass 1 tests every byte position as a chain head and
// collects the true heads; pass 2 extracts each head's chain as one message,
// numbered in the iteration order of the heads' map.
#include "dbx/ScanDbx.h"

#include <utility>
#include <vector>

#include "dbx/DbxPasses.h"
#include "dbx/LiveBlockLayout.h"
#include "output/MessageFile.h"
#include "resources/StringIds.h"
#include "session/Guard.h"
#include "session/PositionScan.h"
#include "session/ProgressSteps.h"
#include "session/RecoverySession.h"

namespace {

// Pass-1 progress, 0 to 49: (p + 1) * 50 / length. The 64-bit length keeps
// the value in range for sources of 4 GiB and more, where a scan of 32-bit
// positions stops at the 4 GiB boundary.
uint8_t Pass1Progress(uint64_t nextPosition, uint64_t length) {
  return static_cast<uint8_t>(nextPosition * 50 / length);
}

template <class Layout, EventPolicy Policy, class Pos>
int32_t ScanDbxLayout(RecoverySession &session, CFile64Ex &reader,
                      const CString &outputFolder) {
  using Map = dbx::PassMap<Pos>;
  Map visitedBlocks, chainHeads;
  uint32_t headCount = 0;
  MessageFile message(session, outputFolder,
                      Layout::kHeaderSize == LiveBlockLayout::kHeaderSize
                          ? MessageScan::Held
                          : MessageScan::Deleted);
  Guarded(
      [&] {
        reader.Seek(0, CFile64::begin);
        const uint64_t length = reader.GetLength();
        dbx::HeadSearch<Layout, Pos, Map> search(visitedBlocks, chainHeads);

        // Pass 1: every position from 0 on, while a whole header can be read.
        // The head test is handed the header read there.
        ProgressSteps<Pass1Progress> progressSteps(
            length, scan::kLastProgressNext<Pos>);
        const scan::HeaderShape shape{
            Layout::kHeaderSize, Layout::kHeadWordOffset, Layout::kHeadWord};
        scan::WalkPositions<Pos, Policy>(
            session, reader, length, shape, progressSteps,
            [&](Pos p, const uint8_t *header, uint32_t) {
              search.Test(reader, p, header);
            });
        headCount = search.Finish();

        // Pass 2: the heads in the map's iteration order, numbered from 1.
        dbx::DeliverChains<Layout, Pos>(session, reader, message, chainHeads, 0,
                                        headCount);
      },
      [&](const CException *e) { SendGeneralError(session, e); },
      [&] { SendUnknownError(session); });
  return headCount != 0 ? 1 : 0;
}

} // namespace

namespace {

template <class Layout>
int32_t ScanDbxWith(RecoverySession &session, CFile64Ex &reader,
                    const CString &outputFolder) {
  return scan::WithPolicyAndPositions(session, [&](auto policy, auto position) {
    return ScanDbxLayout<Layout, decltype(policy)::value, decltype(position)>(
        session, reader, outputFolder);
  });
}

} // namespace

int32_t ScanDbx(RecoverySession &session, CFile64Ex &reader,
                const CString &outputFolder) {
  if (session.options.layout == BlockLayout::Live)
    return ScanDbxWith<LiveBlockLayout>(session, reader, outputFolder);
  return ScanDbxWith<EngineBlockLayout>(session, reader, outputFolder);
}
