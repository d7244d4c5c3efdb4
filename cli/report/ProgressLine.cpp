// The host's progress line (see ProgressLine.h).
#include "report/ProgressLine.h"

#include <cstdio>
#include <cstring>

namespace report {

// Sets m_percent to -1, which no uint8_t percentage can equal, so the first Step always draws. A
// zero m_nextClockCheck is overtaken by any byte count.
void ProgressLine::Start(const char *scanName, uint64_t sourceSize) {
  m_scanName = scanName;
  m_sourceSize = sourceSize;
  m_percent = -1;
  m_scanned = 0;
  m_nextClockCheck = 0;
  m_start = std::chrono::steady_clock::now();
}

void ProgressLine::Step(uint8_t percent, uint64_t bytes) {
  m_scanned = bytes;
  if (percent != m_percent) {
    m_percent = percent;
    Draw();
  } else if (m_scanned >= m_nextClockCheck) {
    Draw();
  }
}

void ProgressLine::Draw() {
  // Every draw moves the mark: a draw at 5 MiB scanned sets the next clock check at 6 MiB.
  m_nextClockCheck = m_scanned + kClockCheckBytes;
  using namespace std::chrono;
  const double seconds =
      duration<double>(steady_clock::now() - m_start).count();
  const int percent = m_percent < 0 ? 0 : m_percent;
  char line[160];
  // Until the scan has stepped over every byte, one progress event stands
  // for a stride of the source.
  if (m_scanned <= m_sourceSize && seconds > 0.2) {
    const double rate = double(m_scanned) / seconds;
    // Time left is the unscanned bytes over the average rate: 40 MB of 100 MB in 2 s gives 20
    // MB/s, and 60 MB / 20 MB/s = 3 s, shown as "0:03 left".
    const double left = rate > 0 ? double(m_sourceSize - m_scanned) / rate : 0;
    std::snprintf(line, sizeof(line),
                  "%s: %3d%%  scanning  %.1f MB/s  %d:%02d left", m_scanName,
                  percent, rate / 1e6, int(left) / 60, int(left) % 60);
  } else if (m_scanned > m_sourceSize) {
    std::snprintf(line, sizeof(line), "%s: %3d%%  writing messages", m_scanName,
                  percent);
  } else {
    std::snprintf(line, sizeof(line), "%s: %3d%%  scanning", m_scanName,
                  percent);
  }
  // A line whose text has not changed is not written again.
  if (m_drawn == line)
    return;
  m_err << "\r" << line;
  // Spaces pad a shorter line so that it covers the tail of the longer one drawn before.
  if (m_drawn.size() > std::strlen(line))
    m_err << std::string(m_drawn.size() - std::strlen(line), ' ');
  m_err.flush();
  m_drawn = line;
}

void ProgressLine::Clear() {
  if (m_drawn.empty())
    return;
  // The final "\r" leaves the cursor at the start of the blank row, where the next output begins.
  m_err << "\r" << std::string(m_drawn.size(), ' ') << "\r";
  m_err.flush();
  m_drawn.clear();
}

} // namespace report
