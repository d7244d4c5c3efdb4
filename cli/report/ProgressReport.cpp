// The progress line as a reporter (see ProgressReport.h).
#include "report/ProgressReport.h"

#include "naming/ScanTable.h"
#include "zervo/zervo.h"

namespace report {

void ProgressReport::Begin(const ScansBegin &scans) {
  m_line.Start(scans.onePass ? "all"
                             : naming::KindOf(scans.scans[0]).layoutName,
               scans.sourceSize);
}

void ProgressReport::EngineEvent(int32_t code, const void *) {
  if (code == EVENT_LOG) // a report line may follow
    m_line.Clear();
}

void ProgressReport::Progress(uint8_t percent, uint64_t bytes) {
  m_line.Step(percent, bytes);
}

} // namespace report
