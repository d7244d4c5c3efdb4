// The floor loop of the scan benchmarks compiled into a shared library of
// its own, so that it is measured as the exported entry is: code in a
// library calling back, through a pointer, a callback in the program.
#include <cstdint>

#include "zervo/zervo.h"

namespace {

// Read anew at every call, as in the program's floor loop.
EventCallback volatile s_callback = nullptr;

} // namespace

// A cancel query before each of `positions` positions and a progress event
// after it, through `callback`, and nothing else.
extern "C" __attribute__((visibility("default"))) void
ZervoBenchFloor(uint64_t positions, EventCallback callback) {
  s_callback = callback;
  uint8_t progress = 0;
  for (uint64_t p = 0; p < positions; ++p) {
    if (s_callback(EVENT_CANCEL_QUERY, nullptr, nullptr) != 0)
      break;
    s_callback(EVENT_PROGRESS, &progress, nullptr);
  }
}
