// The class library's exception family (see CException.h) and the table
// from Win32 error codes to file-exception causes.
#include "classlib/CException.h"

#include <cstring>

#include "resources/StringIds.h"

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)

void CopyErrorText(LPSTR error, UINT maxLength, const CString &text) {
  // A null buffer or a zero length writes nothing. The zero check also keeps maxLength - 1 below
  // from wrapping around to the largest UINT.
  if (error == nullptr || maxLength == 0)
    return;
  size_t n = static_cast<size_t>(text.GetLength());
  // Truncation leaves room for the terminator. With maxLength 8 and a 12-character text, 7 bytes
  // are copied and error[7] becomes '\0'.
  if (n > maxLength - 1)
    n = maxLength - 1;
  std::memcpy(error, text.GetString(), n);
  error[n] = '\0';
}

// The base class has no text of its own. It clears the buffer when there is one and returns FALSE,
// so a caller can tell that no message was written.
BOOL CException::GetErrorMessage(LPSTR error, UINT maxLength, UINT *) const {
  if (error != nullptr && maxLength > 0)
    error[0] = '\0';
  return FALSE;
}

void CException::Delete() {
  // Exceptions made with new carry the default TRUE, so Delete frees them. The static memory
  // exception is built with FALSE and survives. After Delete returns, the catcher must not touch a
  // heap exception again.
  if (m_bAutoDelete > 0)
    delete this;
}

// The message is a fixed resource string, truncated to the buffer. TRUE is returned even when the
// buffer is null, because the exception does have a message.
BOOL CMemoryException::GetErrorMessage(LPSTR error, UINT maxLength,
                                       UINT *) const {
  CString text;
  text.LoadString(AFX_IDS_MEMORY_EXCEPTION);
  CopyErrorText(error, maxLength, text);
  return TRUE;
}

BOOL CNotSupportedException::GetErrorMessage(LPSTR error, UINT maxLength,
                                             UINT *) const {
  CString text;
  text.LoadString(AFX_IDS_NOT_SUPPORTED_EXCEPTION);
  CopyErrorText(error, maxLength, text);
  return TRUE;
}

BOOL CFileException::GetErrorMessage(LPSTR error, UINT maxLength,
                                     UINT *) const {
  // The name is copied, so loading the unnamed-file text never changes m_strFileName itself.
  CString name = m_strFileName;
  if (name.IsEmpty())
    name.LoadString(AFX_IDS_UNNAMED_FILE);
  CString text;
  // The prompt id is reached by offset from AFX_IDP_FILE_NONE, so the prompt strings must follow
  // it in cause order. For example, badPath (3) reads the id three past AFX_IDP_FILE_NONE, and the
  // file name goes where the text has %1.
  AfxFormatString1(text, AFX_IDP_FILE_NONE + static_cast<UINT>(m_cause), name);
  CopyErrorText(error, maxLength, text);
  return TRUE;
}

namespace {

// Win32 error code to file-exception cause, one row per code.
struct OsErrorCause {
  LONG osError;
  int cause;
};

// Rows are searched in order and the first match wins. Several codes share one cause. Only the row
// for 0 yields none.
const OsErrorCause kOsErrorCauses[] = {
    {0, CFileException::none},
    {2, CFileException::fileNotFound},
    {6, CFileException::fileNotFound},
    {18, CFileException::fileNotFound},
    {107, CFileException::fileNotFound},
    {3, CFileException::badPath},
    {15, CFileException::badPath},
    {17, CFileException::badPath},
    {34, CFileException::badPath},
    {52, CFileException::badPath},
    {53, CFileException::badPath},
    {55, CFileException::badPath},
    {67, CFileException::badPath},
    {70, CFileException::badPath},
    {85, CFileException::badPath},
    {111, CFileException::badPath},
    {123, CFileException::badPath},
    {124, CFileException::badPath},
    {125, CFileException::badPath},
    {144, CFileException::badPath},
    {154, CFileException::badPath},
    {161, CFileException::badPath},
    {206, CFileException::badPath},
    {208, CFileException::badPath},
    {267, CFileException::badPath},
    {4, CFileException::tooManyOpenFiles},
    {36, CFileException::tooManyOpenFiles},
    {68, CFileException::tooManyOpenFiles},
    {113, CFileException::tooManyOpenFiles},
    {5, CFileException::accessDenied},
    {12, CFileException::accessDenied},
    {19, CFileException::accessDenied},
    {29, CFileException::accessDenied},
    {54, CFileException::accessDenied},
    {58, CFileException::accessDenied},
    {64, CFileException::accessDenied},
    {65, CFileException::accessDenied},
    {71, CFileException::accessDenied},
    {80, CFileException::accessDenied},
    {82, CFileException::accessDenied},
    {86, CFileException::accessDenied},
    {170, CFileException::accessDenied},
    {183, CFileException::accessDenied},
    {999, CFileException::accessDenied},
    {11, CFileException::invalidFile},
    {26, CFileException::invalidFile},
    {60, CFileException::invalidFile},
    {66, CFileException::invalidFile},
    {114, CFileException::invalidFile},
    {182, CFileException::invalidFile},
    {191, CFileException::invalidFile},
    {193, CFileException::invalidFile},
    {16, CFileException::removeCurrentDir},
    {145, CFileException::removeCurrentDir},
    {62, CFileException::directoryFull},
    {24, CFileException::badSeek},
    {25, CFileException::badSeek},
    {27, CFileException::badSeek},
    {30, CFileException::badSeek},
    {131, CFileException::badSeek},
    {132, CFileException::badSeek},
    {20, CFileException::hardIO},
    {21, CFileException::hardIO},
    {22, CFileException::hardIO},
    {23, CFileException::hardIO},
    {57, CFileException::hardIO},
    {59, CFileException::hardIO},
    {88, CFileException::hardIO},
    {117, CFileException::hardIO},
    {995, CFileException::hardIO},
    {996, CFileException::hardIO},
    {997, CFileException::hardIO},
    {32, CFileException::sharingViolation},
    {33, CFileException::lockViolation},
    {108, CFileException::lockViolation},
    {167, CFileException::lockViolation},
    {39, CFileException::diskFull},
    {112, CFileException::diskFull},
    {38, CFileException::endOfFile},
};

} // namespace

// A code found in no row falls back to genericException (1), so every code yields some cause.
int CFileException::OsErrorToException(LONG osError) {
  for (const OsErrorCause &row : kOsErrorCauses)
    if (row.osError == osError)
      return row.cause;
  return genericException;
}

void CFileException::ThrowOsError(LONG osError, LPCSTR fileName) {
  // Here 0 means success, which lets Close pass its error value through whether or not CloseHandle
  // failed.
  if (osError != 0)
    AfxThrowFileException(OsErrorToException(osError), osError, fileName);
}

void AfxThrowFileException(int cause, LONG osError, LPCSTR fileName) {
  // Made on the heap with auto-delete left TRUE, so the catcher's Delete frees it.
  throw new CFileException(cause, osError, fileName);
}

void AfxThrowMemoryException() {
  // Raised where memory has run out, so it is not made on the heap.
  static CMemoryException outOfMemory(FALSE);
  // Every throw hands out this one object. Its FALSE flag makes Delete a no-op for it.
  throw &outOfMemory;
}

// Heap-made with the default auto-delete TRUE, so the catcher must call Delete.
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
