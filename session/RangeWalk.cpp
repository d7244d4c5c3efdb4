// The thread and range counts of a walk split into ranges (see
// RangeWalk.h).
#include "session/RangeWalk.h"

#include <algorithm>

namespace scan {

namespace {

// A thread for each this many bytes of the source at most, unless the run
// asks for a number of threads; and the ranges are this long, or shorter
// so that each thread has four at least.
constexpr uint64_t kRangeBytes = uint64_t{16} << 20;
constexpr uint64_t kRangesPerThread = 4;

} // namespace

uint64_t ThreadCount(const RunOptions &options, uint64_t positions) {
  if (options.events != EventPolicy::Thinned || positions == 0)
    return 1;
  uint64_t count = options.walkThreads;
  if (count == 0) {
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    count = std::min(cores, std::max<uint64_t>(1, positions / kRangeBytes));
  }
  return std::min(count, positions);
}

uint64_t RangeCount(uint64_t threads, uint64_t positions) {
  if (threads <= 1)
    return 1;
  const uint64_t count = std::max(threads * kRangesPerThread,
                                  positions / kRangeBytes +
                                      (positions % kRangeBytes != 0 ? 1 : 0));
  return std::min(count, positions);
}

int32_t ZERVO_CALL RangeEvents(int32_t code, const void *, void *context) {
  const SharedWalk &shared = *static_cast<const SharedWalk *>(context);
  return code == EVENT_CANCEL_QUERY &&
                 shared.stop.load(std::memory_order_relaxed)
             ? 1
             : 0;
}

} // namespace scan
