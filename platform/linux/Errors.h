// Internal to the Linux body: errno to Win32 error codes.
#pragma once

#include "platform/win32.h"

namespace zervo::platform::linux_body {

// The Win32 code for an errno value (ERROR_INVALID_FUNCTION when the table
// has no row for it).
DWORD Win32ErrorFromErrno(int errnoValue);
// SetLastError(Win32ErrorFromErrno(errno)).
void SetLastErrorFromErrno();

} // namespace zervo::platform::linux_body
