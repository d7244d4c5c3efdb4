// The class library's counted ANSI string. Searches, case changes,
// replacement and trimming step over the double-byte characters of the
// active code page, so the trail byte of such a character is never taken
// for an ASCII character.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/win32.h"

class CString {
public:
  CString() = default;
  CString(LPCSTR text) : m_str(text ? text : "") {}
  CString(LPCSTR text, int length) : m_str(text, text ? length : 0) {}
  CString(const std::string &text) : m_str(text) {}

  int GetLength() const { return static_cast<int>(m_str.size()); }
  bool IsEmpty() const { return m_str.empty(); }
  void Empty() { m_str.clear(); }
  operator LPCSTR() const { return m_str.c_str(); }
  LPCSTR GetString() const { return m_str.c_str(); }
  char GetAt(int index) const { return m_str[static_cast<size_t>(index)]; }
  const std::string &str() const { return m_str; }

  CString &operator=(LPCSTR text) {
    m_str = text ? text : "";
    return *this;
  }
  CString &operator+=(const CString &other) {
    m_str += other.m_str;
    return *this;
  }
  CString &operator+=(char c) {
    m_str += c;
    return *this;
  }
  friend CString operator+(const CString &a, const CString &b) {
    return CString(a.m_str + b.m_str);
  }
  friend CString operator+(const CString &a, LPCSTR b) {
    return CString(a.m_str + (b ? b : ""));
  }
  friend CString operator+(LPCSTR a, const CString &b) {
    return CString((a ? a : "") + b.m_str);
  }
  friend bool operator==(const CString &a, const CString &b) {
    return a.m_str == b.m_str;
  }
  friend bool operator==(const CString &a, LPCSTR b) {
    return a.m_str == (b ? b : "");
  }

  // Loads entry `id` of the module's string table; FALSE (and empty) when
  // the table has no such entry.
  BOOL LoadString(UINT id);

  // printf-style formatting, from a format text or a string-table entry.
  void Format(LPCSTR format, ...);
  void FormatV(LPCSTR format, va_list args);
  void FormatId(UINT formatId, ...);

  // Searches: the index of the first match at or after `start` (a
  // character boundary), or -1.
  int Find(char ch, int start = 0) const;
  int Find(LPCSTR sub, int start = 0) const;
  int ReverseFind(char ch) const;

  CString Left(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;

  // Case change of the ASCII letters; double-byte characters are kept.
  CString &MakeLower();
  CString &MakeUpper();
  // Replaces every single-byte character `from` by `to`; returns the count.
  int Replace(char from, char to);
  // Removes leading or trailing blanks: the space and 0x09 to 0x0D.
  CString &TrimLeft();
  CString &TrimRight();

  // Comparison without regard to the case of ASCII letters.
  int CompareNoCase(LPCSTR other) const;

private:
  std::string m_str;
};

// The class library's "%1" insertion: string `id` with every "%1" replaced by
// `arg`, taken literally.
void AfxFormatString1(CString &result, UINT id, LPCSTR arg);

// The byte length of the character that starts at `p`: 2 for a lead byte
// that a possible trail byte follows, else 1 (a lead byte before '/' or
// the end is a character of its own; see StartsDoubleByteCharacter).
inline int CharLength(const char *p) {
  return zervo::platform::StartsDoubleByteCharacter(p) ? 2 : 1;
}
