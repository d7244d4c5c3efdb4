// The DBX scan: pass 1 tests every byte position as a chain head and
// collects the true heads; pass 2 extracts each head's chain as one message,
// numbered in the iteration order of the heads' map.
#include <utility>
#include <vector>

#include "engine/Guard.h"
#include "dbx/DbxChain.h"
#include "engine/RecoverySession.h"
#include "output/MessageFile.h"
#include "resources/StringIds.h"

namespace {

constexpr uint32_t kVisitedBuckets = 199999;
constexpr uint32_t kHeadBuckets = 14983;

// Pass-1 progress, 0 to 49: (p + 1) * 50 / length. The 64-bit length keeps
// the value in range for sources of 4 GiB and more, where the scan stops at
// the 4 GiB boundary.
uint8_t Pass1Progress(uint64_t nextPosition, uint64_t length) {
  return static_cast<uint8_t>(nextPosition * 50 / length);
}

template <class Layout>
int32_t ScanDbxLayout(RecoverySession &session, CFile64Ex &reader,
                      const CString &outputFolder) {
  uint32_t headCount = 0;
  MessageFile message(session, outputFolder);
  Guarded(
      [&] {
        reader.Seek(0, CFile64::begin);
        const uint64_t length = reader.GetLength();
        session.visitedBlocks.Reset(kVisitedBuckets);
        session.chainHeads.Reset(kHeadBuckets);

        // Pass 1: every position from 0 on, while a whole header can be read.
        uint8_t header[Layout::kHeaderSize];
        for (;;) {
          if (session.Send(EVENT_CANCEL_QUERY, nullptr) != 0)
            break;
          const uint32_t p = static_cast<uint32_t>(reader.GetPosition());
          if (reader.Read(header, Layout::kHeaderSize) < Layout::kHeaderSize)
            break;
          uint32_t shift = 0;
          if (dbx::IsChainHead<Layout>(reader, p, shift) &&
              !session.visitedBlocks.Contains(p)) {
            dbx::WalkChain<Layout>(session, reader, p, shift);
            session.chainHeads.Set(p, shift);
          }
          const uint64_t next = uint64_t(p) + 1;
          reader.Seek(int64_t(next), CFile64::begin);
          if (length != 0) {
            uint8_t progress = Pass1Progress(next, length);
            session.Send(EVENT_PROGRESS, &progress);
          }
          if (next > 0xFFFFFFFFu)
            break; // the 4 GiB boundary: positions are 32-bit
        }
        session.visitedBlocks.Clear();
        headCount = session.chainHeads.Count();

        // Pass 2: the heads in the map's iteration order, numbered from 1.
        std::vector<std::pair<uint32_t, uint32_t>> heads;
        heads.reserve(headCount);
        session.chainHeads.ForEach(
            [&](uint32_t p, uint32_t shift) { heads.emplace_back(p, shift); });
        uint32_t n = 1;
        for (const auto &head : heads) {
          if (session.Send(EVENT_CANCEL_QUERY, nullptr) != 0)
            break;
          if (message.Begin()) {
            dbx::ExtractChain<Layout>(reader, head.first, head.second,
                                      message.File());
            message.Finish(n);
          } else {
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

int32_t RecoverySession::ScanDbx(CFile64Ex &reader,
                                 const CString &outputFolder) {
  return ScanDbxLayout<EngineBlockLayout>(*this, reader, outputFolder);
}
