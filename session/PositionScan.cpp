// The per-position loop of the walk's events (see PositionScan.h).
#include "session/PositionScan.h"

namespace scan {

// Aligned here, and compiled with its loops and jump targets aligned to 64
// bytes (CMakeLists.txt): where the loop lies then depends on this function
// alone, not on the size of the code before it in the library.
__attribute__((aligned(64))) uint64_t
SendPositionEvents(EventCallback callback, void *context, uint8_t *value,
                   uint64_t from, uint64_t to) {
  for (uint64_t p = from; p < to; ++p) {
    if (callback(EVENT_CANCEL_QUERY, nullptr, context) != 0)
      return p;
    callback(EVENT_PROGRESS, value, context);
  }
  return to;
}

} // namespace scan
