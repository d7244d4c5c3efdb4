// The host's emergency exit, inside the platform layer: its steps have one
// body per system (linux/Files.cpp, windows/Files.cpp); when they run, and
// the holds that put them off, are written once (HeldExit.cpp).
#pragma once

namespace host::detail {

// Removes the unfinished message file, cuts an mbox back to where its
// unfinished message began (removing it when that leaves it empty) and ends
// the process with `status`, whatever holds there are. Two threads may run
// it at once; each step is the same for both.
[[noreturn]] void ExitNow(int status);

} // namespace host::detail
