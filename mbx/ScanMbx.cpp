// The MBX scan: every byte offset is tested for a record header, and every
// accepted header becomes one message at once, numbered in file order.
#include "engine/Guard.h"
#include "engine/PositionScan.h"
#include "engine/RecoverySession.h"
#include "io/CFile64Ex.h"
#include "mbx/MbxRecord.h"
#include "output/MessageFile.h"
#include "output/RangeCopier.h"

namespace {

// The progress after the offset before `nextPosition`: computed from the
// 64-bit length, so it stays within 0 to 99 for sources of 4 GiB and more
// too.
uint8_t ScanProgress(uint64_t nextPosition, uint64_t length) {
  return static_cast<uint8_t>(double(nextPosition) * 100.0 / double(length));
}

// ScanProgress at every offset without a division at every offset. The
// value never falls as the position grows, so it is worked out anew only at
// the first position where it grows, which is found by bisection: about 100
// times 32 divisions in a whole scan.
class ScanProgressSteps {
public:
  // At divides by `length`: it is called only when that is not 0.
  explicit ScanProgressSteps(uint64_t length)
      : m_length(length),
        m_last(length < kLastPosition ? length : kLastPosition) {}

  // ScanProgress(next, length), for positions that never fall, from 1 to at
  // most the length and 2^32.
  uint8_t At(uint64_t next) {
    if (next >= m_changesAt)
      Step(next);
    return m_value;
  }
  // The first position after the last At whose value differs.
  uint64_t ChangesAt() const { return m_changesAt; }

private:
  // Out of line, so that the test above is all that every position costs.
  __attribute__((noinline)) void Step(uint64_t next) {
    m_value = ScanProgress(next, m_length);
    m_changesAt = FirstChangeAfter(next);
  }

  // The last position after which the scan sends progress.
  static constexpr uint64_t kLastPosition = uint64_t{1} << 32;

  // The first position after `from` whose value is not m_value, the value
  // at `from`; m_last + 1 when no position up to m_last has another.
  uint64_t FirstChangeAfter(uint64_t from) const {
    uint64_t same = from, other = m_last + 1;
    while (other - same > 1) {
      const uint64_t middle = same + (other - same) / 2;
      if (ScanProgress(middle, m_length) == m_value)
        same = middle;
      else
        other = middle;
    }
    return other;
  }

  const uint64_t m_length;
  const uint64_t m_last;
  uint64_t m_changesAt = 0;
  uint8_t m_value = 0;
};

template <EventPolicy Policy>
int32_t ScanMbxWith(RecoverySession &session, CFile64Ex &reader,
                    const CString &outputFolder) {
  uint32_t number = 0;
  MessageFile message(session, outputFolder);
  Guarded(
      [&] {
        reader.Seek(0, CFile64::begin);
        const uint64_t length = reader.GetLength();
        ScanProgressSteps progressSteps(length);
        const scan::HeaderShape shape{MbxRecord::kHeaderSize,
                                      MbxRecord::kHeadWordOffset,
                                      MbxRecord::kHeadWord};
        scan::WalkPositions<Policy>(
            session, reader, length, shape, progressSteps,
            [&](uint32_t, const uint8_t *header) {
              if (!MbxRecord::IsAccepted(header))
                return;
              ++number;
              if (message.Begin()) {
                // The reader stands right behind the header.
                CopyRange(reader, message.File(),
                          MbxRecord::DataLength(header));
                message.Finish(number);
              } else {
                session.Send(EVENT_TEMP_OPEN_FAILED,
                             message.TempPath().GetString());
              }
            });
      },
      [&](const CException *) { session.Send(EVENT_FILE_ERROR, nullptr); },
      [&] { session.Send(EVENT_UNKNOWN_ERROR, nullptr); });
  // A temporary file that an exception left behind is closed and deleted
  // with `message`.
  return number > 0 ? 1 : 0;
}

} // namespace

int32_t RecoverySession::ScanMbx(CFile64Ex &reader,
                                 const CString &outputFolder) {
  if (events == EventPolicy::Thinned)
    return ScanMbxWith<EventPolicy::Thinned>(*this, reader, outputFolder);
  return ScanMbxWith<EventPolicy::EveryPosition>(*this, reader, outputFolder);
}
