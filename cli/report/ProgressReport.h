// The progress line on a terminal as a reporter: drawn while a scan runs,
// wiped before anything else is printed.
#pragma once

#include "report/ProgressLine.h"
#include "report/Reporter.h"

namespace report {

class ProgressReport final : public Reporter {
public:
  explicit ProgressReport(std::ostream &err) : m_line(err) {}

  void Begin(const ScansBegin &scans) override;
  void EngineEvent(int32_t code, const void *data) override;
  void Progress(uint8_t percent, uint64_t bytes) override;
  void End() override { m_line.Clear(); }
  void Message(const MessageReport &) override { m_line.Clear(); }

private:
  ProgressLine m_line;
};

} // namespace report
