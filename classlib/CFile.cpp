// The class library's file class (see CFile.h).
#include "classlib/CFile.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE), m_bCloseOnDelete(FALSE) {}

CFile::~CFile() {
  // Only a handle that Open succeeded in getting has m_bCloseOnDelete set. Any other handle is
  // left to its owner.
  if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete)
    ::CloseHandle(m_hFile);
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException *error) {
  // A file that is still open is closed quietly, with no exception, before the new open.
  if (m_hFile != INVALID_HANDLE_VALUE)
    Abort();
  // The text and binary flags are stripped before the flags reach OpenFileWithFlags.
  openFlags &= ~static_cast<UINT>(typeBinary | typeText);
  m_bCloseOnDelete = FALSE;
  m_hFile = INVALID_HANDLE_VALUE;
  m_strFileName = fileName;

  HANDLE handle = OpenFileWithFlags(fileName, openFlags, error);
  if (handle == INVALID_HANDLE_VALUE) {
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
  // A short write with no OS error is reported as diskFull.
  if (done < count)
    AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

uint64_t CFile::GetLength() const {
  DWORD high = 0;
  DWORD low = ::GetFileSize(m_hFile, &high);
  // INVALID_FILE_SIZE can be the true low word of a large file, so only a nonzero GetLastError
  // counts as a failure.
  if (low == INVALID_FILE_SIZE) {
    LONG error = static_cast<LONG>(::GetLastError());
    if (error != 0)
      CFileException::ThrowOsError(error, m_strFileName);
  }
  // For example, high 1 and low 16 give 4294967312.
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
  // The name is saved so the object is reset to closed before any exception; after a failed close
  // it can still be reopened.
  CString name = m_strFileName;
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
  CFileException::ThrowOsError(error, name);
}
