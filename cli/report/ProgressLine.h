// The progress line that the host draws on a terminal while a scan runs:
// the scan's name, its percentage, and while it scans the rate and the
// time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>

namespace report {

class ProgressLine {
public:
  explicit ProgressLine(std::ostream &err) : m_err(err) {}

  // A new scan over `sourceSize` bytes; nothing is drawn yet.
  void Start(const char *scanName, uint64_t sourceSize);
  // A progress event: `percent`, the scans having walked `bytes` of the
  // source. Redraws when the percentage changes, and once a MiB when the
  // rate or the time left moved.
  void Step(uint8_t percent, uint64_t bytes);
  // Wipes the line, so that a row can be printed in its place.
  void Clear();

private:
  void Draw();

  std::ostream &m_err;
  const char *m_scanName = "";
  uint64_t m_sourceSize = 0;
  int m_percent = -1;
  uint64_t m_scanned = 0;        // bytes the progress events stand for
  uint64_t m_nextClockCheck = 0; // m_scanned at the next look at the clock
  static constexpr uint64_t kClockCheckBytes = uint64_t{1} << 20;
  std::chrono::steady_clock::time_point m_start;
  std::string m_drawn; // the line as last drawn
};

} // namespace report
