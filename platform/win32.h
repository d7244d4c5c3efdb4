// The Win32 surface that the engine and the class library call. This folder
// is the one place that knows which platform it runs on: on Windows this is
// the real API; on Linux the same names are our own bodies over POSIX
// (platform/linux), ANSI forms only, with the error codes Windows gives.
#pragma once

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: commdlg.h needs its types.
#include <windows.h>

#include <commdlg.h>
#else
#include "linux/Win32Linux.h"
#endif

#include "PlatformExtras.h"
