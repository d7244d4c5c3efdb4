// The class library's file class, used for temporary and output files: a
// Win32 handle opened by name and the class library's open flags, with
// failures of reading, writing and closing raised as CFileException.
#pragma once

#include <cstdint>

#include "classlib/CException.h"
#include "classlib/CObject.h"
#include "classlib/CString.h"
#include "classlib/FileOpenFlags.h"
#include "platform/win32.h"

class CFile : public CObject, public FileOpenFlags {
  DECLARE_DYNAMIC(CFile)
public:
  CFile();
  // Closes an owned handle; a failing close raises nothing here.
  ~CFile() override;

  CFile(const CFile &) = delete;
  CFile &operator=(const CFile &) = delete;

  // Opens `fileName`. Raises nothing: on failure returns FALSE and, when
  // `error` is given, fills it with the cause, the OS error and the name as
  // passed. A handle still open from an earlier Open is closed first.
  virtual BOOL Open(LPCSTR fileName, UINT openFlags,
                    CFileException *error = nullptr);
  // Bytes read; 0 at the end of the file. A failed read raises.
  virtual UINT Read(void *buffer, UINT count);
  // Writes all `count` bytes or raises: the OS error's cause, or diskFull
  // when the system wrote fewer bytes than asked. The exception carries the
  // file's path.
  virtual void Write(const void *buffer, UINT count);
  virtual uint64_t GetLength() const;
  // Closes without raising; the object is closed afterwards.
  virtual void Abort();
  // Closes; the object is closed afterwards even when the close failed, and
  // only then is the failure raised.
  virtual void Close();

  BOOL IsOpen() const { return m_hFile != INVALID_HANDLE_VALUE; }
  // The name as passed to Open; empty while closed.
  const CString &GetFilePath() const { return m_strFileName; }

protected:
  HANDLE m_hFile;
  BOOL m_bCloseOnDelete;
  CString m_strFileName;
};
