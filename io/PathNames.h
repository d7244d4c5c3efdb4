// Path routines on ANSI paths of the active code page, stepping over
// double-byte characters: the stem and extension of a path, the trailing
// backslash of a folder and the file-name cleaning of output names.
#pragma once

#include <cstdint>

#include "classlib/CString.h"

// The extension with its dot when the path's last dot, backslash or colon is
// a dot; empty otherwise.
CString GetFileExtension(const CString &path);
// The path without its extension.
CString GetFileStem(const CString &path);
// The folder with a backslash at its end; a single backslash for an empty
// folder. Only a last character that is a backslash counts: the trail byte
// 0x5C of a double-byte character does not.
//
// A folder whose last character is a lead byte with nothing behind it gets
// '/' instead. A backslash behind that byte would be read as its trail byte
// (0x5C is one in code pages 932, 936 and 950), so the name appended next
// would continue the folder's own name and the file would land beside the
// folder. '/' is below every trail byte, so every walk over the characters
// (CharLength, the Linux body's mapping of separators) reads it as a
// separator of its own, and the file stays inside the folder that was named.
// (Windows converts ANSI paths with its own tables, which take any byte
// after a lead byte into the character; such a folder cannot be named
// there with a separator behind it.)
CString EnsureTrailingBackslash(const CString &folder);
// The name with each of \ / : * ? " < > | replaced by "_".
CString SanitizeFileName(const CString &name);
// The path itself when no file or folder of it exists, else the first free
// "stem(k).ext" for k = 1, 2, ... The search starts from k = `taken`, for a
// caller that knows the path and its numbered names below `taken` to exist
// (with 0, from the path itself). On return `taken` is the k of the path
// returned (0 for the path itself).
CString MakeUniquePath(const CString &path, uint32_t &taken);

// The last component of a path: what follows its last backslash, slash or
// colon.
CString GetFileNamePart(const CString &path);
// TRUE when `name` (a file name, not a path) names a device on Windows: its
// part before the first dot, without blanks at its end, is CON, PRN, AUX,
// NUL, COM1 to COM9 or LPT1 to LPT9 in any case. Windows opens the device
// for such a name in any folder, whatever the extension.
BOOL IsReservedDeviceName(const CString &name);
