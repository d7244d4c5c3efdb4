// The class library's text-file reader (see CStdioFile.h). The text-mode
// translation is done here, on the raw bytes that ReadFile returns, so that
// every build reads the same lines.
#include "classlib/CStdioFile.h"

#include <cstring>
#include <new>

IMPLEMENT_DYNAMIC(CStdioFile, CFile)

namespace {
constexpr int kCarriageReturn = 0x0D;
constexpr int kLineFeed = 0x0A;
constexpr int kEndOfText = 0x1A;
} // namespace

CStdioFile::CStdioFile()
    : m_nBufferPos(0), m_nBufferLength(0), m_bText(TRUE), m_bEnded(FALSE) {}

CStdioFile::~CStdioFile() = default;

void CStdioFile::ResetBuffer() {
  m_nBufferPos = 0;
  m_nBufferLength = 0;
  m_bEnded = FALSE;
}

BOOL CStdioFile::Open(LPCSTR fileName, UINT openFlags, CFileException *error) {
  ResetBuffer();
  m_bText = (openFlags & typeBinary) ? FALSE : TRUE;
  if (!m_pBuffer) {
    m_pBuffer.reset(new (std::nothrow) unsigned char[kBufferSize]);
    if (!m_pBuffer)
      AfxThrowMemoryException();
  }
  return CFile::Open(fileName, openFlags, error);
}

void CStdioFile::Abort() {
  ResetBuffer();
  CFile::Abort();
}

void CStdioFile::Close() {
  ResetBuffer();
  CFile::Close();
}

int CStdioFile::NextRawByte() {
  if (m_nBufferPos == m_nBufferLength) {
    if (m_bEnded || !m_pBuffer)
      return -1;
    m_nBufferPos = 0;
    m_nBufferLength = CFile::Read(m_pBuffer.get(), kBufferSize);
    if (m_nBufferLength == 0) {
      m_bEnded = TRUE;
      return -1;
    }
  }
  return m_pBuffer[m_nBufferPos++];
}

int CStdioFile::NextByte() {
  int c = NextRawByte();
  if (!m_bText || c < 0)
    return c;
  if (c == kEndOfText) {
    // The input ends here; nothing after it is ever read.
    m_bEnded = TRUE;
    m_nBufferPos = m_nBufferLength;
    return -1;
  }
  if (c != kCarriageReturn)
    return c;
  // The CR is consumed, so a refill for the look-ahead loses nothing and the
  // look-ahead byte can always be put back at m_nBufferPos - 1.
  int next = NextRawByte();
  if (next == kLineFeed)
    return kLineFeed;
  if (next >= 0)
    --m_nBufferPos;
  return kCarriageReturn;
}

UINT CStdioFile::Read(void *buffer, UINT count) {
  auto *out = static_cast<unsigned char *>(buffer);
  UINT n = 0;
  while (n < count) {
    int c = NextByte();
    if (c < 0)
      break;
    out[n++] = static_cast<unsigned char>(c);
  }
  return n;
}

BOOL CStdioFile::ReadString(CString &line) {
  std::string text;
  BOOL gotPiece = FALSE;
  for (;;) {
    char piece[kPieceLength];
    UINT n = 0;
    while (n < kPieceLength) {
      int c = NextByte();
      if (c < 0)
        break;
      piece[n++] = static_cast<char>(c);
      if (c == kLineFeed)
        break;
    }
    if (n == 0)
      break;
    gotPiece = TRUE;
    const void *nul = std::memchr(piece, '\0', n);
    size_t length =
        nul ? static_cast<size_t>(static_cast<const char *>(nul) - piece) : n;
    text.append(piece, length);
    if (length < kPieceLength || piece[length - 1] == kLineFeed)
      break;
  }
  if (!text.empty() && text.back() == kLineFeed)
    text.pop_back();
  line = CString(text);
  return gotPiece;
}
