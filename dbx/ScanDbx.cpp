// The DBX scan: pass 1 tests every byte position as a chain head and
// collects the true heads; pass 2 extracts each head's chain as one message,
// numbered in the iteration order of the heads' map.
#include "dbx/ScanDbx.h"

#include <utility>
#include <vector>

#include "dbx/DbxChain.h"
#include "dbx/LiveBlockLayout.h"
#include "output/MessageFile.h"
#include "resources/StringIds.h"
#include "session/Guard.h"
#include "session/PositionScan.h"
#include "session/ProgressSteps.h"
#include "session/RecoverySession.h"

namespace {

constexpr uint32_t kVisitedBuckets = 199999;
constexpr uint32_t kHeadBuckets = 14983;

// Pass-1 progress, 0 to 49: (p + 1) * 50 / length. The 64-bit length keeps
// the value in range for sources of 4 GiB and more, where the scan stops at
// the 4 GiB boundary.
uint8_t Pass1Progress(uint64_t nextPosition, uint64_t length) {
  return static_cast<uint8_t>(nextPosition * 50 / length);
}

template <class Layout, EventPolicy Policy>
int32_t ScanDbxLayout(RecoverySession &session, CFile64Ex &reader,
                      const CString &outputFolder) {
  uint32_t headCount = 0;
  MessageFile message(session, outputFolder,
                      Layout::kHeaderSize == LiveBlockLayout::kHeaderSize
                          ? MessageScan::Held
                          : MessageScan::Deleted);
  Guarded(
      [&] {
        reader.Seek(0, CFile64::begin);
        const uint64_t length = reader.GetLength();
        session.visitedBlocks.Reset(kVisitedBuckets);
        session.chainHeads.Reset(kHeadBuckets);

        // Pass 1: every position from 0 on, while a whole header can be read.
        // The head test is handed the header read there.
        ProgressSteps<Pass1Progress> progressSteps(length);
        const scan::HeaderShape shape{
            Layout::kHeaderSize, Layout::kHeadWordOffset, Layout::kHeadWord};
        scan::WalkPositions<Policy>(
            session, reader, length, shape, progressSteps,
            [&](uint32_t p, const uint8_t *header) {
              uint32_t shift = 0;
              if (Layout::IsChainHead(reader, p, header, shift) &&
                  !session.visitedBlocks.Contains(p)) {
                dbx::WalkChain<Layout>(session, reader, p, shift);
                session.chainHeads.Set(p, shift);
              }
            });
        session.visitedBlocks.Clear();
        headCount = session.chainHeads.Count();

        // Pass 2: the heads in the map's iteration order, numbered from 1.
        std::vector<std::pair<uint32_t, uint32_t>> heads;
        heads.reserve(headCount);
        session.chainHeads.ForEach(
            [&](uint32_t p, uint32_t shift) { heads.emplace_back(p, shift); });
        uint32_t n = 1;
        SourceRanges ranges;
        for (const auto &head : heads) {
          if (session.Send(EVENT_CANCEL_QUERY, nullptr) != 0)
            break;
          ranges.clear();
          dbx::ExtractChain<Layout>(reader, head.first, head.second, ranges);
          if (!message.Deliver(reader, n, head.first, head.second, ranges)) {
            CString text;
            text.LoadString(IDS_ERROR_TEMP_FILE);
            session.Send(EVENT_ERROR_TEXT, text.GetString());
          }
          uint8_t progress =
              static_cast<uint8_t>(50 + uint64_t(n) * 50 / headCount);
          session.Send(EVENT_PROGRESS, &progress);
          ++n;
        }
      },
      [&](const CException *e) { SendGeneralError(session, e); },
      [&] { SendUnknownError(session); });
  return headCount != 0 ? 1 : 0;
}

} // namespace

int32_t ScanDbx(RecoverySession &session, CFile64Ex &reader,
                const CString &outputFolder) {
  constexpr EventPolicy every = EventPolicy::EveryPosition;
  constexpr EventPolicy thinned = EventPolicy::Thinned;
  const bool thin = session.options.events == thinned;
  if (session.options.layout == BlockLayout::Live)
    return thin ? ScanDbxLayout<LiveBlockLayout, thinned>(session, reader,
                                                          outputFolder)
                : ScanDbxLayout<LiveBlockLayout, every>(session, reader,
                                                        outputFolder);
  return thin ? ScanDbxLayout<EngineBlockLayout, thinned>(session, reader,
                                                          outputFolder)
              : ScanDbxLayout<EngineBlockLayout, every>(session, reader,
                                                        outputFolder);
}
