// The class library's text-file reader: a CFile read through a buffer of
// its own, in text mode by default, line by line.
#pragma once

#include <memory>

#include "classlib/CFile.h"

class CStdioFile : public CFile {
  DECLARE_DYNAMIC(CStdioFile)
public:
  CStdioFile();
  ~CStdioFile() override;

  // Opens as CFile does; text mode unless `openFlags` holds typeBinary.
  BOOL Open(LPCSTR fileName, UINT openFlags,
            CFileException *error = nullptr) override;
  // Reads through the buffer, translated as ReadString reads.
  UINT Read(void *buffer, UINT count) override;
  void Abort() override;
  void Close() override;

  // The next line, without its LF. Text mode reads CR LF as LF, keeps a CR
  // that no LF follows, and takes a byte 0x1A for the end of the input.
  // A line is gathered in pieces of at most kPieceLength bytes, each ending
  // early at the line's LF: when a piece holds a NUL byte the line's text
  // ends at that NUL and the rest of the piece is dropped, so that bytes of
  // the line beyond that piece come back as the next line. FALSE, with an
  // empty line, only when the input ended before the line began. A read
  // error raises CFileException.
  BOOL ReadString(CString &line);

  static constexpr UINT kPieceLength = 128;
  static constexpr UINT kBufferSize = 4096;

private:
  // The next byte of the input after text-mode translation; -1 at its end.
  int NextByte();
  // The next raw byte of the file; -1 at its end.
  int NextRawByte();
  void ResetBuffer();

  std::unique_ptr<unsigned char[]> m_pBuffer;
  UINT m_nBufferPos;
  UINT m_nBufferLength;
  BOOL m_bText;
  BOOL m_bEnded; // the file's end or, in text mode, a byte 0x1A was reached
};
