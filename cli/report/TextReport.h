// What a person reads: a row per message under its scan's heading, a
// summary per folder file and for the run, and what went wrong, on
// standard output; refusals and errors on standard error.
#pragma once

#include <ostream>
#include <vector>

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
  void End() override { m_scans.clear(); }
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
  // The scans under way, and whether each one's rows come under its
  // heading; the scan whose row was printed last.
  std::vector<MessageScan> m_scans;
  std::vector<bool> m_headed;
  int m_lastRowScan = -1;
};

} // namespace report
