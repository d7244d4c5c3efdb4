// Internal to the Linux body: Win32 paths made POSIX paths, the name rules
// that Windows applies to a name it creates, and the Win32 codes for a path
// that cannot be looked up.
#pragma once

#include <string>

#include "platform/win32.h"

namespace zervo::platform::linux_body {

// The path with every '\\' made '/'. Double-byte characters of the active
// code page are stepped over, so a trail byte 0x5C stays as it is; a lead
// byte before a byte that cannot be a trail byte is one character, as the
// engine reads it (StartsDoubleByteCharacter), so the '/' that the engine
// puts after a folder ending in a lone lead byte stays a separator.
std::string MapSeparators(const char *path);

// Whether Windows would create a file or folder named by the last component
// of `path` (a mapped path, trailing '/' ignored): no control character
// 0x01-0x1F and none of < > : " | ? *. Device names (CON, NUL, ...) count
// as ordinary names here; the engine refuses them itself.
bool IsCreatableName(const std::string &path);

// The folder part of a mapped path ("." when there is none, "/" for a
// name in the root), trailing '/' of the path ignored.
std::string ParentOf(const std::string &path);

// The Win32 code for an errno value that a call on `path` got: ENOENT is
// ERROR_PATH_NOT_FOUND when the folder that should hold the last component
// is missing (as Windows tells the two apart) and ERROR_FILE_NOT_FOUND
// otherwise; every other value goes through the errno table. A name longer
// than the file system takes (ENAMETOOLONG) is ERROR_FILENAME_EXCED_RANGE.
DWORD PathError(int errnoValue, const std::string &path);
// SetLastError(PathError(errno, path)).
void SetLastErrorForPath(const std::string &path);

// The absolute, lexically normalised form of a mapped path: relative paths
// are taken from the current folder, "." and empty components are dropped,
// ".." removes the component before it (never above the root). A trailing
// '/' is kept. Empty when the current folder cannot be found.
std::string AbsolutePath(const std::string &path);

} // namespace zervo::platform::linux_body
