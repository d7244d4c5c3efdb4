// The mapping of the class library's file-open flags (see FileOpenFlags.h).
#include "classlib/FileOpenFlags.h"

HANDLE OpenFileWithFlags(LPCSTR fileName, UINT openFlags,
                         CFileException *error) {
  DWORD access = 0;
  switch (openFlags & 0x3) {
  case FileOpenFlags::modeRead:
    access = GENERIC_READ;
    break;
  case FileOpenFlags::modeWrite:
    access = GENERIC_WRITE;
    break;
  case FileOpenFlags::modeReadWrite:
    access = GENERIC_READ | GENERIC_WRITE;
    break;
  default:
    break; // 0x3: no access rights
  }

  DWORD shareMode = 0;
  // Only 0x20, 0x30 and 0x40 grant sharing; 0x00, 0x10 and 0x50 to 0x70 leave shareMode 0.
  switch (openFlags & 0x70) {
  case FileOpenFlags::shareDenyWrite:
    shareMode = FILE_SHARE_READ;
    break;
  case FileOpenFlags::shareDenyRead:
    shareMode = FILE_SHARE_WRITE;
    break;
  case FileOpenFlags::shareDenyNone:
    shareMode = FILE_SHARE_READ | FILE_SHARE_WRITE;
    break;
  default:
    break; // compatibility, exclusive and the unused values
  }

  SECURITY_ATTRIBUTES security;
  security.nLength = sizeof(security);
  security.lpSecurityDescriptor = nullptr;
  // With no security descriptor the handle gets the default security; it is inheritable unless
  // 0x80 is set.
  security.bInheritHandle =
      (openFlags & FileOpenFlags::modeNoInherit) ? FALSE : TRUE;

  DWORD creation = OPEN_EXISTING;
  if (openFlags & FileOpenFlags::modeCreate)
    creation = (openFlags & FileOpenFlags::modeNoTruncate) ? OPEN_ALWAYS
                                                           : CREATE_ALWAYS;

  // Flags 0x1021 give write access, FILE_SHARE_READ and CREATE_ALWAYS; FILE_ATTRIBUTE_NORMAL
  // matters only when a file is created.
  HANDLE handle = ::CreateFileA(fileName, access, shareMode, &security,
                                creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE && error != nullptr) {
    // GetLastError is read straight after CreateFileA, before any other call can change it.
    error->m_lOsError = static_cast<LONG>(::GetLastError());
    error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
    error->m_strFileName = fileName;
  }
  return handle;
}
