// The fault seams of the Linux body: unreadable ranges, a disk that fills
// up, opens that fail. Paths are compared in their absolute, normalised
// form, so a file named relatively and absolutely matches alike.
//   - An unreadable range fails every ReadFile whose requested piece
//     overlaps it with ERROR_CRC; the read delivers nothing and leaves the
//     file position where it was, as a bad sector does on Windows.
//   - A disk-full budget is shared by all handles whose path starts with
//     the prefix. A write that fits is charged to it; the first write that
//     does not fit writes nothing, fails with ERROR_DISK_FULL and uses the
//     budget up, so every later write of a byte or more fails too.
//   - An open failure holds until ClearInjectedFaults: every CreateFileA of
//     the path (and CopyFileA's opens of it) fails with the chosen error.
#include "platform/linux/FaultSeam.h"

#include <mutex>
#include <vector>

#include "platform/linux/Paths.h"

namespace zervo::platform::linux_body {

std::atomic<bool> g_faultsInjected{false};

namespace {

struct UnreadableRange {
  std::string path;
  uint64_t begin;
  uint64_t end;
};

struct DiskBudget {
  std::string prefix;
  uint64_t remaining;
};

struct OpenFailure {
  std::string path;
  DWORD error;
};

struct Faults {
  std::mutex mutex;
  std::vector<UnreadableRange> unreadable;
  std::vector<DiskBudget> budgets;
  std::vector<OpenFailure> openFailures;
};

Faults &TheFaults() {
  static Faults *faults = new Faults; // outlives every static destructor
  return *faults;
}

// The reads and writes of one handle ask again and again for the same
// path: the last absolute one is remembered (its form does not depend on
// the current folder).
std::string Normalised(const std::string &path) {
  thread_local std::string lastPath, lastNormalised;
  if (!path.empty() && path[0] == '/' && path == lastPath)
    return lastNormalised;
  std::string normalised = AbsolutePath(MapSeparators(path.c_str()));
  if (!path.empty() && path[0] == '/') {
    lastPath = path;
    lastNormalised = normalised;
  }
  return normalised;
}

bool StartsWith(const std::string &text, const std::string &prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

DWORD ReadFault(const std::string &path, uint64_t position, uint64_t count) {
  if (count == 0)
    return 0;
  const std::string name = Normalised(path);
  Faults &f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  const uint64_t last = position + (count - 1); // no overflow past 2^64 - 1
  for (const UnreadableRange &r : f.unreadable)
    if (r.path == name && position < r.end && last >= r.begin)
      return ERROR_CRC;
  return 0;
}

DWORD WriteFault(const std::string &path, uint64_t count) {
  const std::string name = Normalised(path);
  Faults &f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  bool full = false;
  for (DiskBudget &b : f.budgets)
    if (StartsWith(name, b.prefix) && count > b.remaining) {
      b.remaining = 0;
      full = true;
    }
  if (full)
    return ERROR_DISK_FULL;
  for (DiskBudget &b : f.budgets)
    if (StartsWith(name, b.prefix))
      b.remaining -= count;
  return 0;
}

DWORD OpenFault(const std::string &path) {
  const std::string name = Normalised(path);
  Faults &f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  for (const OpenFailure &o : f.openFailures)
    if (o.path == name)
      return o.error;
  return 0;
}

} // namespace zervo::platform::linux_body

namespace zervo::platform {

using namespace linux_body;

bool InjectUnreadableRange(const char *path, uint64_t begin, uint64_t end) {
  if (path == nullptr || *path == '\0' || begin >= end)
    return false;
  Faults &f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.unreadable.push_back({Normalised(path), begin, end});
  g_faultsInjected.store(true, std::memory_order_relaxed);
  return true;
}

bool InjectDiskFull(const char *pathPrefix, uint64_t budget) {
  if (pathPrefix == nullptr || *pathPrefix == '\0')
    return false;
  Faults &f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.budgets.push_back({Normalised(pathPrefix), budget});
  g_faultsInjected.store(true, std::memory_order_relaxed);
  return true;
}

bool InjectOpenFailure(const char *path, uint32_t error) {
  if (path == nullptr || *path == '\0' || error == 0)
    return false;
  Faults &f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.openFailures.push_back({Normalised(path), error});
  g_faultsInjected.store(true, std::memory_order_relaxed);
  return true;
}

void ClearInjectedFaults() {
  Faults &f = TheFaults();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.unreadable.clear();
  f.budgets.clear();
  f.openFailures.clear();
  g_faultsInjected.store(false, std::memory_order_relaxed);
}

bool FaultSeamAvailable() { return true; }

} // namespace zervo::platform
