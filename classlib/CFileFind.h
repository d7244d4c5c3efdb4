// The class library's file finder, as far as the engine uses it: whether a
// file or a folder of an exact path exists.
#pragma once

#include "classlib/CObject.h"
#include "platform/win32.h"

class CFileFind : public CObject {
public:
  CFileFind() = default;

  // TRUE when the system finds a file or folder of `path`. A path that the
  // system cannot look up (too long, malformed) counts as not existing.
  BOOL FindFile(LPCSTR path) const;
};
