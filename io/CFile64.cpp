// The engine's file handle (see CFile64.h): the file interface over Win32
// file calls, 64-bit positions split into the low and high words the calls
// take.
#include "io/CFile64.h"

#include <cstring>
#include <ctime>
#include <memory>

#include "io/FilePointer.h"

IMPLEMENT_DYNAMIC(CFile64, CObject)

namespace {

LONG LastError() { return static_cast<LONG>(GetLastError()); }

// A file time as the class library's time value: through local file time
// and local system time to seconds since 1970, as the class library's time
// constructor does. 0 when a conversion fails or the time lies before 1970.
int64_t TimeValue(const FILETIME &fileTime) {
  FILETIME local;
  SYSTEMTIME system;
  if (!FileTimeToLocalFileTime(&fileTime, &local) ||
      !FileTimeToSystemTime(&local, &system) || system.wYear < 1970)
    return 0;
  std::tm parts{};
  parts.tm_year = system.wYear - 1900;
  parts.tm_mon = system.wMonth - 1;
  parts.tm_mday = system.wDay;
  parts.tm_hour = system.wHour;
  parts.tm_min = system.wMinute;
  parts.tm_sec = system.wSecond;
  parts.tm_isdst = -1;
  const std::time_t seconds = std::mktime(&parts);
  return seconds < 0 ? 0 : static_cast<int64_t>(seconds);
}

// The characters after the last '\\', '/' or ':' of `path`, at most 255
// bytes and never half a double-byte character.
CString NamePart(const char *path) {
  const char *name = path;
  for (const char *p = path; *p != '\0'; p += CharLength(p))
    if (*p == '\\' || *p == '/' || *p == ':')
      name = p + 1;
  const char *stop = name;
  while (*stop != '\0' && stop + CharLength(stop) - name <= 255)
    stop += CharLength(stop);
  return CString(name, static_cast<int>(stop - name));
}

} // namespace

CFile64::CFile64() : m_hFile(INVALID_HANDLE_VALUE), m_bCloseOnDelete(FALSE) {}

CFile64::~CFile64() {
  if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete)
    CloseQuietly();
}

void CFile64::CloseQuietly() {
  if (m_hFile != INVALID_HANDLE_VALUE)
    CloseHandle(m_hFile);
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
}

uint64_t CFile64::GetPosition() const {
  uint64_t position = 0;
  if (!MoveFilePointer(m_hFile, 0, FILE_CURRENT, &position))
    CFileException::ThrowOsError(LastError());
  return position;
}

CString CFile64::GetFileName() const {
  CFile64Status status;
  GetStatus(status);
  return NamePart(status.m_szFullName);
}

CString CFile64::GetFileTitle() const {
  CFile64Status status;
  GetStatus(status);
  char title[256];
  if (::GetFileTitleA(status.m_szFullName, title,
                      static_cast<WORD>(sizeof(title))) != 0)
    return NamePart(status.m_szFullName);
  return CString(title);
}

CString CFile64::GetFilePath() const {
  CFile64Status status;
  GetStatus(status);
  return CString(status.m_szFullName);
}

void CFile64::SetFilePath(LPCSTR path) { m_strFileName = path; }

BOOL CFile64::Open(LPCSTR fileName, UINT openFlags, CFileException *error) {
  openFlags &= ~static_cast<UINT>(typeBinary);
  if (m_hFile != INVALID_HANDLE_VALUE && m_bCloseOnDelete)
    CloseQuietly();
  m_bCloseOnDelete = FALSE;
  m_hFile = INVALID_HANDLE_VALUE;
  m_strFileName.Empty();

  // The stored path is the qualified one when it fits in MAX_PATH.
  char fullPath[MAX_PATH];
  const DWORD qualified =
      GetFullPathNameA(fileName, MAX_PATH, fullPath, nullptr);
  m_strFileName =
      (qualified != 0 && qualified < MAX_PATH) ? fullPath : fileName;

  const HANDLE file = OpenFileWithFlags(fileName, openFlags, error);
  if (file == INVALID_HANDLE_VALUE)
    return FALSE;
  m_hFile = file;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

CFile64 *CFile64::Duplicate() const {
  // The pseudo-handle of the current process has the value of
  // INVALID_HANDLE_VALUE, so a closed object must not reach DuplicateHandle.
  if (m_hFile == INVALID_HANDLE_VALUE)
    CFileException::ThrowOsError(ERROR_INVALID_HANDLE);
  std::unique_ptr<CFile64> copy(new CFile64);
  HANDLE duplicate = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), m_hFile, GetCurrentProcess(),
                       &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS))
    CFileException::ThrowOsError(LastError());
  copy->m_hFile = duplicate;
  copy->m_bCloseOnDelete = m_bCloseOnDelete;
  return copy.release();
}

uint64_t CFile64::Seek(const int64_t &offset, UINT from) {
  uint64_t position = 0;
  if (!MoveFilePointer(m_hFile, static_cast<uint64_t>(offset), from, &position))
    CFileException::ThrowOsError(LastError());
  return position;
}

void CFile64::SetLength(const uint64_t &newLength) {
  Seek(static_cast<int64_t>(newLength), begin);
  if (!SetEndOfFile(m_hFile))
    CFileException::ThrowOsError(LastError());
}

uint64_t CFile64::GetLength() const {
  uint64_t length = 0;
  if (!QueryFileLength(m_hFile, length))
    CFileException::ThrowOsError(LastError());
  return length;
}

UINT CFile64::Read(void *buffer, UINT count) {
  if (count == 0)
    return 0;
  DWORD done = 0;
  if (!ReadFile(m_hFile, buffer, count, &done, nullptr))
    CFileException::ThrowOsError(LastError());
  return done;
}

void CFile64::Write(const void *buffer, UINT count) {
  if (count == 0)
    return;
  DWORD done = 0;
  if (!WriteFile(m_hFile, buffer, count, &done, nullptr))
    CFileException::ThrowOsError(LastError(), m_strFileName);
  if (done < count)
    AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

void CFile64::LockRange(const uint64_t &position, const uint64_t &count) {
  if (!LockFile(m_hFile, static_cast<DWORD>(position),
                static_cast<DWORD>(position >> 32), static_cast<DWORD>(count),
                static_cast<DWORD>(count >> 32)))
    CFileException::ThrowOsError(LastError());
}

void CFile64::UnlockRange(const uint64_t &position, const uint64_t &count) {
  if (!UnlockFile(m_hFile, static_cast<DWORD>(position),
                  static_cast<DWORD>(position >> 32), static_cast<DWORD>(count),
                  static_cast<DWORD>(count >> 32)))
    CFileException::ThrowOsError(LastError());
}

void CFile64::Abort() {
  if (m_hFile != INVALID_HANDLE_VALUE) {
    CloseHandle(m_hFile);
    m_hFile = INVALID_HANDLE_VALUE;
  }
  m_strFileName.Empty();
}

void CFile64::Flush() {
  if (m_hFile == INVALID_HANDLE_VALUE)
    return;
  if (!FlushFileBuffers(m_hFile))
    CFileException::ThrowOsError(LastError());
}

void CFile64::Close() {
  BOOL closed = TRUE;
  if (m_hFile != INVALID_HANDLE_VALUE)
    closed = CloseHandle(m_hFile);
  const LONG osError = closed ? 0 : LastError();
  m_hFile = INVALID_HANDLE_VALUE;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
  if (!closed)
    CFileException::ThrowOsError(osError);
}

UINT CFile64::GetBufferPtr(UINT, UINT, void **, void **) { return 0; }

BOOL CFile64::GetStatus(CFile64Status &status) const {
  std::memset(&status, 0, sizeof(status));
  std::strncpy(status.m_szFullName, m_strFileName, MAX_PATH - 1);
  if (m_hFile == INVALID_HANDLE_VALUE)
    return TRUE;

  FILETIME creation, access, write;
  if (!GetFileTime(m_hFile, &creation, &access, &write))
    return FALSE;
  status.m_size = GetFileSize(m_hFile, nullptr);
  if (status.m_size == INVALID_FILE_SIZE)
    return FALSE;

  if (!m_strFileName.IsEmpty()) {
    const DWORD attributes = GetFileAttributesA(m_strFileName);
    status.m_attribute = attributes == INVALID_FILE_ATTRIBUTES
                             ? 0
                             : static_cast<uint8_t>(attributes);
  }

  status.m_ctime = TimeValue(creation);
  status.m_mtime = TimeValue(write);
  status.m_atime = TimeValue(access);
  if (status.m_ctime == 0)
    status.m_ctime = status.m_mtime;
  if (status.m_atime == 0)
    status.m_atime = status.m_mtime;
  return TRUE;
}
