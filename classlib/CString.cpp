// The counted ANSI string of the class library (see CString.h).
#include "classlib/CString.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

// ASCII only: 32 is the distance from 'A' to 'a', so 'G' (0x47) becomes 'g' (0x67), and bytes
// outside A to Z are kept.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

} // namespace

BOOL CString::LoadString(UINT id) {
  char buffer[1024];
  // LoadStringA returns the count of characters copied without the terminator, so a longer entry
  // comes back cut at 1023 bytes.
  int n = ::LoadStringA(zervo::platform::ResourceModule(), id, buffer,
                        static_cast<int>(sizeof(buffer)));
  if (n <= 0) {
    m_str.clear();
    return FALSE;
  }
  m_str.assign(buffer, static_cast<size_t>(n));
  return TRUE;
}

void CString::FormatV(LPCSTR format, va_list args) {
  va_list copy;
  // The first vsnprintf consumes a list, so it works on a copy and the original stays usable for
  // the second pass.
  va_copy(copy, args);
  char small[512];
  // n is the full length the text needs, so 600 characters give n = 600, which does not fit in 512
  // bytes and leads to a 601-byte buffer.
  int n = std::vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  // A negative result is a formatting error; the string ends empty.
  if (n < 0) {
    m_str.clear();
    return;
  }
  if (static_cast<size_t>(n) < sizeof(small)) {
    m_str.assign(small, static_cast<size_t>(n));
    return;
  }
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), format, args);
  m_str.assign(big.data(), static_cast<size_t>(n));
}

void CString::Format(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatId(UINT formatId, ...) {
  CString format;
  // A missing entry leaves the format empty, so the result is empty too.
  format.LoadString(formatId);
  va_list args;
  va_start(args, formatId);
  FormatV(format, args);
  va_end(args);
}

int CString::Find(char ch, int start) const {
  const char *s = m_str.c_str();
  int length = GetLength();
  if (start < 0)
    start = 0;
  // Stepping by characters keeps i on character starts; a start inside a double-byte character is
  // met at the next start, and a lead byte equal to `ch` never matches.
  for (int i = 0; i < length; i += CharLength(s + i))
    if (i >= start && s[i] == ch && CharLength(s + i) == 1)
      return i;
  return -1;
}

int CString::Find(LPCSTR sub, int start) const {
  const char *s = m_str.c_str();
  int length = GetLength();
  size_t subLength = std::strlen(sub);
  if (start < 0)
    start = 0;
  // i may reach the length, so an empty `sub` matches at the end; past the end the step is 1,
  // which ends the loop.
  for (int i = 0; i <= length; i += (i < length ? CharLength(s + i) : 1)) {
    if (i < start)
      continue;
    // Fewer bytes remain than `sub` has, so no later start can match either.
    if (static_cast<size_t>(length - i) < subLength)
      return -1;
    if (std::memcmp(s + i, sub, subLength) == 0)
      return i;
  }
  return -1;
}

// The walk goes forward and keeps the last hit, since stepping backwards could not tell a trail
// byte from a lead byte.
int CString::ReverseFind(char ch) const {
  const char *s = m_str.c_str();
  int found = -1;
  for (int i = 0; i < GetLength(); i += CharLength(s + i))
    if (s[i] == ch && CharLength(s + i) == 1)
      found = i;
  return found;
}

CString CString::Left(int count) const {
  if (count < 0)
    count = 0;
  if (count > GetLength())
    count = GetLength();
  return CString(m_str.substr(0, static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

// Both values are clamped to the text: "hello" with first 3 and count 10 gives first 3, count 2,
// "lo".
CString CString::Mid(int first, int count) const {
  if (first < 0)
    first = 0;
  if (first > GetLength())
    first = GetLength();
  if (count < 0)
    count = 0;
  if (count > GetLength() - first)
    count = GetLength() - first;
  return CString(
      m_str.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString &CString::MakeLower() {
  for (int i = 0; i < GetLength();) {
    int n = CharLength(&m_str[static_cast<size_t>(i)]);
    // Only single-byte characters change; both bytes of a double-byte character are kept.
    if (n == 1)
      m_str[static_cast<size_t>(i)] = LowerAscii(m_str[static_cast<size_t>(i)]);
    i += n;
  }
  return *this;
}

CString &CString::MakeUpper() {
  for (int i = 0; i < GetLength();) {
    int n = CharLength(&m_str[static_cast<size_t>(i)]);
    if (n == 1)
      m_str[static_cast<size_t>(i)] = UpperAscii(m_str[static_cast<size_t>(i)]);
    i += n;
  }
  return *this;
}

int CString::Replace(char from, char to) {
  int count = 0;
  for (int i = 0; i < GetLength();) {
    int n = CharLength(&m_str[static_cast<size_t>(i)]);
    if (n == 1 && m_str[static_cast<size_t>(i)] == from) {
      m_str[static_cast<size_t>(i)] = to;
      ++count;
    }
    i += n;
  }
  return count;
}

CString &CString::TrimLeft() {
  size_t i = 0;
  // Blanks are single-byte characters, so the first byte that is not one starts a character and
  // the byte-wise scan cuts nothing apart.
  while (i < m_str.size() && IsBlank(m_str[i]))
    ++i;
  m_str.erase(0, i);
  return *this;
}

CString &CString::TrimRight() {
  // Walk forward by characters so that a trail byte that happens to equal a
  // blank never counts.
  size_t keep = 0;
  for (size_t i = 0; i < m_str.size();) {
    size_t n = static_cast<size_t>(CharLength(&m_str[i]));
    // keep ends the last character that is not a blank; an all-blank text keeps 0 and ends empty.
    if (n != 1 || !IsBlank(m_str[i]))
      keep = i + n;
    i += n;
  }
  m_str.erase(keep);
  return *this;
}

int CString::CompareNoCase(LPCSTR other) const {
  // Both sides are lowered copies, so neither input changes; a null `other` compares as empty.
  CString a(*this), b(other);
  a.MakeLower();
  b.MakeLower();
  // strcmp stops at the first NUL byte of either text.
  int c = std::strcmp(a, b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void AfxFormatString1(CString &result, UINT id, LPCSTR arg) {
  CString format;
  format.LoadString(id);
  const std::string &f = format.str();
  std::string out;
  out.reserve(f.size() + (arg ? std::strlen(arg) : 0));
  for (size_t i = 0; i < f.size(); ++i) {
    // The length check keeps a trailing '%' from reading past the end; in "%%1" the first '%' is
    // copied and the second pair is replaced, so arg "x" gives "%x".
    if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '1') {
      // A null `arg` removes each "%1".
      if (arg)
        out += arg;
      ++i;
    } else {
      out += f[i];
    }
  }
  result = CString(out);
}
