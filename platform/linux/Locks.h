// Internal to the Linux body: the share-mode locks that an open takes (see
// Locks.cpp for how share modes and range locks lie on OFD locks).
#pragma once

#include "platform/win32.h"

namespace zervo::platform::linux_body {

// Takes the share bytes that describe a handle with `access` and `share`;
// false (holding none) when another handle's bytes conflict with them.
// `fresh`: the file was just created by this open, so nobody is likely to
// hold it and the first ask is left out (the second one still decides).
bool TakeShareLocks(int lockFd, DWORD access, DWORD share, bool fresh);

} // namespace zervo::platform::linux_body
