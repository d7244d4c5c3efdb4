// When a reporter hands its lines to the system: each line at once on a
// terminal, where a person watches them come; to a pipe or a file at most
// a tenth of a second after it was written, so that a run of many small
// messages does not pay a system call for every row.
#pragma once

#include <chrono>
#include <ostream>

namespace report {

class LineFlush {
public:
  explicit LineFlush(bool eachLine) : m_eachLine(eachLine) {}

  // A line was written to `out`.
  void After(std::ostream &out) {
    if (!m_eachLine) {
      const auto now = std::chrono::steady_clock::now();
      if (now - m_last < kDelay)
        return;
      m_last = now;
    }
    out.flush();
  }

  static constexpr std::chrono::milliseconds kDelay{100};

private:
  bool m_eachLine;
  std::chrono::steady_clock::time_point m_last{};
};

} // namespace report
