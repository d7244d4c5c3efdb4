// The engine's file handle: the class library's file interface on a Win32
// handle, with every position, length and lock range 64 bits wide. It
// derives from CObject (not from CFile) and declares the file interface's
// virtual operations in the same slot order.
#pragma once

#include <cstdint>

#include "classlib/CException.h"
#include "classlib/CObject.h"
#include "classlib/CString.h"
#include "classlib/FileOpenFlags.h"
#include "platform/win32.h"

// The status record that GetStatus fills.
struct CFile64Status {
  int64_t m_ctime;     // creation time, seconds since 1970 UTC; 0 when unknown
  int64_t m_mtime;     // last write
  int64_t m_atime;     // last access
  uint32_t m_size;     // low 32 bits of the length
  uint8_t m_attribute; // low 8 bits of the attribute word
  char m_szFullName[MAX_PATH]; // the stored path, cut to MAX_PATH - 1
};

class CFile64 : public CObject, public FileOpenFlags {
  DECLARE_DYNAMIC(CFile64)
public:
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile64();
  // Closes an owned handle; never raises, since it may run while another
  // exception is in flight.
  ~CFile64() override;

  CFile64(const CFile64 &) = delete;
  CFile64 &operator=(const CFile64 &) = delete;

  // The file interface, in its slot order. Failed system calls raise a
  // CFileException (cause from the OS error); Open never raises.
  virtual uint64_t GetPosition() const;
  virtual CString GetFileName() const;
  virtual CString GetFileTitle() const;
  virtual CString GetFilePath() const;
  virtual void SetFilePath(LPCSTR path);
  // FALSE on failure, with `error` (when given) holding the OS error, its
  // cause and the name as passed. An open object first lets go of the
  // handle it holds (closing it when it owns it).
  virtual BOOL Open(LPCSTR fileName, UINT openFlags,
                    CFileException *error = nullptr);
  // A second handle on the same open file (sharing its file pointer); the
  // copy's path is empty.
  virtual CFile64 *Duplicate() const;
  virtual uint64_t Seek(const int64_t &offset, UINT from);
  virtual void SetLength(const uint64_t &newLength);
  virtual uint64_t GetLength() const;
  // Bytes read; 0 at or past the end of the file.
  virtual UINT Read(void *buffer, UINT count);
  // Raises diskFull (OS error -1) when fewer bytes were written.
  virtual void Write(const void *buffer, UINT count);
  virtual void LockRange(const uint64_t &position, const uint64_t &count);
  virtual void UnlockRange(const uint64_t &position, const uint64_t &count);
  // Closes without raising; keeps the close-on-delete flag.
  virtual void Abort();
  virtual void Flush();
  // Leaves the object closed, then raises when the system refused the close.
  virtual void Close();
  // No direct buffer access: 0 for every command.
  virtual UINT GetBufferPtr(UINT command, UINT count, void **bufferStart,
                            void **bufferMax);

  // Fills `status`; only the path while closed. FALSE when the times or the
  // size cannot be had.
  BOOL GetStatus(CFile64Status &status) const;
  HANDLE GetHandle() const { return m_hFile; }

protected:
  HANDLE m_hFile;
  BOOL m_bCloseOnDelete;
  CString m_strFileName;

private:
  // Closes an open handle, ignoring the result; the object is left closed.
  void CloseQuietly();
};
