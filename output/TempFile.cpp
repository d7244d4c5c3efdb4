// The temporary files that hold each message (see TempFile.h).
#include "output/TempFile.h"

#include "platform/win32.h"

CString GetTempFolder() {
  char folder[MAX_PATH];
  DWORD length = ::GetTempPathA(MAX_PATH, folder);
  // A result of MAX_PATH or more is the size the folder would need: the
  // buffer was not written then.
  if (length == 0 || length >= MAX_PATH)
    return CString();
  return CString(folder, static_cast<int>(length));
}

CString CreateTempFile() {
  CString folder = GetTempFolder();
  char name[MAX_PATH];
  // With a unique number of 0 the system picks an unused name and creates
  // the file, so the name cannot be taken by the time the caller opens it.
  if (::GetTempFileNameA(folder, "QTX", 0, name) == 0)
    return CString();
  return CString(name);
}
