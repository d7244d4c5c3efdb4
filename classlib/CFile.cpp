// The class library's file class (see CFile.h).
#include "classlib/CFile.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE), m_bCloseOnDelete(FALSE) {}

CFile::~CFile() {
  if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete)
    ::CloseHandle(m_hFile);
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException *error) {
  if (m_hFile != INVALID_HANDLE_VALUE)
    Abort();
  openFlags &= ~static_cast<UINT>(typeBinary | typeText);
  m_bCloseOnDelete = FALSE;
  m_hFile = INVALID_HANDLE_VALUE;
  m_strFileName = fileName;

  DWORD access = 0;
  switch (openFlags & 0x3) {
  case modeRead: access = GENERIC_READ; break;
  case modeWrite: access = GENERIC_WRITE; break;
  case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
  default: break; // 0x3: no access rights
  }

  DWORD share = 0;
  switch (openFlags & 0x70) {
  case shareDenyWrite: share = FILE_SHARE_READ; break;
  case shareDenyRead: share = FILE_SHARE_WRITE; break;
  case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
  default: break; // compatibility, exclusive and the unused values
  }

  SECURITY_ATTRIBUTES security;
  security.nLength = sizeof(security);
  security.lpSecurityDescriptor = nullptr;
  security.bInheritHandle = (openFlags & modeNoInherit) ? FALSE : TRUE;

  DWORD creation = OPEN_EXISTING;
  if (openFlags & modeCreate)
    creation = (openFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;

  HANDLE handle = ::CreateFileA(fileName, access, share, &security, creation,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (error != nullptr) {
      error->m_lOsError = static_cast<LONG>(::GetLastError());
      error->m_cause = CFileException::OsErrorToException(error->m_lOsError);
      error->m_strFileName = fileName;
    }
    m_strFileName.Empty();
    return FALSE;
  }
  m_hFile = handle;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

UINT CFile::Read(void *buffer, UINT count) {
  if (count == 0)
    return 0;
  DWORD done = 0;
  if (!::ReadFile(m_hFile, buffer, count, &done, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()),
                                 m_strFileName);
  return done;
}

void CFile::Write(const void *buffer, UINT count) {
  if (count == 0)
    return;
  DWORD done = 0;
  if (!::WriteFile(m_hFile, buffer, count, &done, nullptr))
    CFileException::ThrowOsError(static_cast<LONG>(::GetLastError()),
                                 m_strFileName);
  if (done < count)
    AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

uint64_t CFile::GetLength() const {
  DWORD high = 0;
  DWORD low = ::GetFileSize(m_hFile, &high);
  if (low == INVALID_FILE_SIZE) {
    LONG error = static_cast<LONG>(::GetLastError());
    if (error != 0)
      CFileException::ThrowOsError(error, m_strFileName);
  }
  return (static_cast<uint64_t>(high) << 32) | low;
}

void CFile::Abort() {
  if (m_hFile != INVALID_HANDLE_VALUE)
    ::CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
}

void CFile::Close() {
  LONG error = 0;
  if (m_hFile != INVALID_HANDLE_VALUE && !::CloseHandle(m_hFile))
    error = static_cast<LONG>(::GetLastError());
  CString name = m_strFileName;
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
  CFileException::ThrowOsError(error, name);
}
