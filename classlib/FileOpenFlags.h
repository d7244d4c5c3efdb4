// The class library's file-open flags and how they map onto CreateFileA:
// one table for every file class.
//
//   access   (flags & 0x3)   0 read, 1 write, 2 both, 3 no access rights
//   sharing  (flags & 0x70)  0x20 deny write, 0x30 deny read, 0x40 deny
//                            none; every other value is exclusive
//   0x80     the handle is not inheritable (else it is)
//   0x1000   create: with 0x2000 open-always, else create-always; without
//            0x1000 the file must exist
//   0x4000, 0x8000   text or binary type: no effect on the handle
#pragma once

#include "classlib/CException.h"
#include "platform/win32.h"

struct FileOpenFlags {
  enum OpenFlags : unsigned {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
};

// CreateFileA on `fileName` as the flags ask, with FILE_ATTRIBUTE_NORMAL.
// On failure returns INVALID_HANDLE_VALUE and, when `error` is given, fills
// it with the OS error, its cause and the name as passed. Raises nothing.
HANDLE OpenFileWithFlags(LPCSTR fileName, UINT openFlags,
                         CFileException *error);
