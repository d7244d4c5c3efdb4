// What a script reads (--json): one JSON object a line on standard output,
// for the engine's events, each scan, each message and the run's end;
// refusals go to standard error as text.
#pragma once

#include <ostream>

#include "report/JsonLines.h"

#include "report/LineFlush.h"
#include "report/Reporter.h"

namespace report {

class JsonReport final : public Reporter {
public:
  // `eachLine`: every line handed to the system at once (a terminal).
  JsonReport(std::ostream &out, std::ostream &err, bool eachLine = true)
      : m_out(out), m_err(err), m_flush(eachLine) {}

  void Complaint(const std::string &line) override;
  void Skipped(const std::string &path, const std::string &why) override;
  void Begin(const ScansBegin &scans) override;
  void EngineEvent(int32_t code, const void *data) override;
  void Progress(uint8_t percent, uint64_t bytes) override;
  void Message(const MessageReport &message) override;
  void Missing(const MessageReport &message) override;
  void SourceDone(const SourceReport &source) override;
  void Done(const RunReport &run) override;

private:
  std::ostream &m_out;
  std::ostream &m_err;
  // Writes one line, handed to the system as m_flush says.
  void Line(const Json &object);

  int m_lastPercent = -1;
  uint64_t m_sourceSize = 0; // of the source being scanned
  LineFlush m_flush;
};

} // namespace report
