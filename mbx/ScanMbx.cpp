// The MBX scan: every byte offset is tested for a record header, and every
// accepted header becomes one message at once, numbered in file order.
#include "mbx/ScanMbx.h"

#include "io/CFile64Ex.h"
#include "mbx/MbxRecord.h"
#include "mbx/MbxRecordEnd.h"
#include "output/MessageFile.h"
#include "session/Guard.h"
#include "session/PositionScan.h"
#include "session/ProgressSteps.h"
#include "session/RecoverySession.h"

namespace {

// The progress after the offset before `nextPosition`: computed from the
// 64-bit length, so it stays within 0 to 99 for sources of 4 GiB and more
// too.
uint8_t ScanProgress(uint64_t nextPosition, uint64_t length) {
  return static_cast<uint8_t>(double(nextPosition) * 100.0 / double(length));
}

template <EventPolicy Policy, class Pos>
int32_t ScanMbxWith(RecoverySession &session, CFile64Ex &reader,
                    const CString &outputFolder) {
  uint32_t number = 0;
  MessageFile message(session, outputFolder, MessageScan::Mbx);
  Guarded(
      [&] {
        reader.Seek(0, CFile64::begin);
        const uint64_t length = reader.GetLength();
        ProgressSteps<ScanProgress> progressSteps(length,
                                                  scan::kLastProgressNext<Pos>);
        const scan::HeaderShape shape{MbxRecord::kHeaderSize,
                                      MbxRecord::kHeadWordOffset,
                                      MbxRecord::kHeadWord};
        scan::WalkPositions<Pos, Policy>(
            session, reader, length, shape, progressSteps,
            [&](Pos p, const uint8_t *header, uint32_t) {
              if (!MbxRecord::IsAccepted(header))
                return;
              ++number;
              const SourceRanges record = {
                  {uint64_t(p) + MbxRecord::kHeaderSize,
                   MbxRecord::DataLength(header)}};
              mbx::RecordBytes bytes(reader, record[0],
                                     session.options.unreadable);
              if (!message.Deliver(reader, number, p, 0, record,
                                   MessageEnding(), &bytes))
                session.Send(EVENT_TEMP_OPEN_FAILED,
                             message.TempPath().GetString());
            });
      },
      [&](const CException *) { session.Send(EVENT_FILE_ERROR, nullptr); },
      [&] { session.Send(EVENT_UNKNOWN_ERROR, nullptr); });
  // A temporary file that an exception left behind is closed and deleted
  // with `message`.
  return number > 0 ? 1 : 0;
}

} // namespace

int32_t ScanMbx(RecoverySession &session, CFile64Ex &reader,
                const CString &outputFolder) {
  return scan::WithPolicyAndPositions(session, [&](auto policy, auto position) {
    return ScanMbxWith<decltype(policy)::value, decltype(position)>(
        session, reader, outputFolder);
  });
}
