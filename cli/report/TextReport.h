// What a person reads: a row per message under its scan's heading, a
// summary per folder file and for the run, and what went wrong, on
// standard output; refusals and errors on standard error.
#pragma once

#include <ostream>

#include "report/LineFlush.h"
#include "report/Reporter.h"

namespace report {

class TextReport final : public Reporter {
public:
  // `verbose`: the engine's report lines in place of the rows.
  // `eachLine`: every row handed to the system at once (a terminal).
  TextReport(std::ostream &out, std::ostream &err, bool verbose,
             bool eachLine = true)
      : m_out(out), m_err(err), m_verbose(verbose), m_flush(eachLine) {}

  void Complaint(const std::string &line) override;
  void Skipped(const std::string &path, const std::string &why) override;
  void Begin(const ScansBegin &scans) override;
  void EngineEvent(int32_t code, const void *data) override;
  void End() override { m_onePass = false; }
  void Message(const MessageReport &message) override;
  void SourceDone(const SourceReport &source) override;
  void Done(const RunReport &run) override;

  // `n` with its digits in groups of three: 6,442,450,944.
  static std::string Grouped(uint64_t n);

private:
  std::ostream &m_out;
  std::ostream &m_err;
  bool m_verbose;
  LineFlush m_flush;
  bool m_onePass = false; // headings come with the rows
  int m_lastRowScan = -1; // the scan whose heading was printed last
};

} // namespace report
