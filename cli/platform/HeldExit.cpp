// When the emergency exit runs (see HostFiles.h), the same on every system:
// at once, or, while a HeldExit lives, when the last hold ends.
#include <atomic>

#include "platform/ExitNow.h"
#include "platform/HostFiles.h"

namespace host {

namespace {

// How many holds there are, and the status of an exit that came meanwhile
// (-1: none). The exit stores its status before it looks at the holds and
// the last hold looks at the status after it ends, so that one of the two
// carries out an exit that comes from another thread while the last hold
// ends; the first hold looks at the status after it begins, so that a
// thread does not go on past an exit that another thread has begun to
// carry out.
std::atomic<int> g_holds{0};
std::atomic<int> g_heldExit{-1};

} // namespace

HeldExit::HeldExit() {
  // An exit wanted while no hold lived is being carried out on the thread
  // it came on; this one goes no further (into a write that could land
  // after the cut-back) and carries it out as well.
  if (g_holds.fetch_add(1) == 0) {
    const int status = g_heldExit.load();
    if (status >= 0)
      detail::ExitNow(status);
  }
}

HeldExit::~HeldExit() {
  if (g_holds.fetch_sub(1) == 1) {
    const int status = g_heldExit.load();
    if (status >= 0)
      detail::ExitNow(status);
  }
}

void NewFile::RemoveUnfinishedAndExit(int status) {
  g_heldExit.store(status);
  if (g_holds.load() != 0)
    return; // the last hold carries it out
  detail::ExitNow(status);
}

} // namespace host
