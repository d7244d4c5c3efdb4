// The class library's exception family. Exceptions are raised as pointers;
// the catcher calls Delete(), which frees an exception made on the heap
// (auto-delete set) and leaves a static one alone.
#pragma once

#include "classlib/CObject.h"
#include "classlib/CString.h"

class CException : public CObject {
  DECLARE_DYNAMIC(CException)
public:
  explicit CException(BOOL autoDelete = TRUE) : m_bAutoDelete(autoDelete) {}
  ~CException() override = default;

  // Writes the exception's own message text (at most `maxLength` bytes with
  // the terminator). FALSE, with an empty text, when it has none.
  virtual BOOL GetErrorMessage(LPSTR error, UINT maxLength,
                               UINT *helpContext = nullptr) const;

  void Delete();

  BOOL m_bAutoDelete;
};

class CMemoryException : public CException {
  DECLARE_DYNAMIC(CMemoryException)
public:
  explicit CMemoryException(BOOL autoDelete = TRUE) : CException(autoDelete) {}
  BOOL GetErrorMessage(LPSTR error, UINT maxLength,
                       UINT *helpContext = nullptr) const override;
};

class CNotSupportedException : public CException {
  DECLARE_DYNAMIC(CNotSupportedException)
public:
  CNotSupportedException() = default;
  BOOL GetErrorMessage(LPSTR error, UINT maxLength,
                       UINT *helpContext = nullptr) const override;
};

class CFileException : public CException {
  DECLARE_DYNAMIC(CFileException)
public:
  enum {
    none = 0,
    genericException = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };

  explicit CFileException(int cause = none, LONG osError = -1,
                          LPCSTR fileName = nullptr)
      : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

  // The cause that goes with a Win32 error code.
  static int OsErrorToException(LONG osError);
  // Raises a file exception for `osError`; nothing when it is 0.
  static void ThrowOsError(LONG osError, LPCSTR fileName = nullptr);

  // The text of the cause, "%1" replaced by the file name ("an unnamed
  // file" when there is none).
  BOOL GetErrorMessage(LPSTR error, UINT maxLength,
                       UINT *helpContext = nullptr) const override;

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

[[noreturn]] void AfxThrowFileException(int cause, LONG osError = -1,
                                        LPCSTR fileName = nullptr);
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowNotSupportedException();

// Copies `text` into `error` (at most `maxLength` bytes with the terminator).
void CopyErrorText(LPSTR error, UINT maxLength, const CString &text);
