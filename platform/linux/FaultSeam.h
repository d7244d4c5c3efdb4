// Internal to the Linux body: where the file calls consult the fault seams.
// While nothing is injected each call pays one relaxed load of a flag.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/win32.h"

namespace zervo::platform::linux_body {

extern std::atomic<bool> g_faultsInjected;

inline bool FaultsInjected() {
  return g_faultsInjected.load(std::memory_order_relaxed);
}

// The error that a read of [position, position + count) of the file at
// `path` (a mapped path) must fail with, or 0.
DWORD ReadFault(const std::string &path, uint64_t position, uint64_t count);
// The error that a write of `count` bytes to `path` must fail with, or 0;
// a write that passes is charged to every budget whose prefix it matches.
DWORD WriteFault(const std::string &path, uint64_t count);
// The error that an open of `path` must fail with, or 0.
DWORD OpenFault(const std::string &path);

} // namespace zervo::platform::linux_body
