// The class library's file finder (see CFileFind.h).
#include "classlib/CFileFind.h"

BOOL CFileFind::FindFile(LPCSTR path) const {
  if (path == nullptr || *path == '\0')
    return FALSE;
  WIN32_FIND_DATAA data;
  HANDLE find = ::FindFirstFileA(path, &data);
  if (find == INVALID_HANDLE_VALUE)
    return FALSE;
  ::FindClose(find);
  return TRUE;
}
