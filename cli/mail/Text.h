// Small text rules that the host's readers and writers of mail share: ASCII
// case, UTF-8 encoding, and the proleptic Gregorian calendar of dates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mail {

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when ASCII letters are compared without regard to case.
inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i]))
      return false;
  return true;
}

// `n` with its digits in groups of three: 6,442,450,944.
std::string GroupedDigits(uint64_t n);

// Appends the UTF-8 form of the code point `c` (at most U+10FFFF).
void AppendUtf8(char32_t c, std::string &out);

// The UTF-8 sequence at `text[i]`: its code point and length when it is a
// valid one (shortest form, no surrogate, at most U+10FFFF); else length
// 0, and `illFormed` the bytes of its longest start that a valid sequence
// could have (at least 1), which the Unicode standard's practice replaces
// with one U+FFFD. The host's one UTF-8 decoder.
struct Utf8Char {
  char32_t c = 0;
  size_t length = 0;
  size_t illFormed = 0;
};
Utf8Char DecodeUtf8(std::string_view text, size_t i);

// Days from 1970-01-01 to a date, and back (H. Hinnant's days_from_civil
// and civil_from_days), for every day an int64 count of seconds can give.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t &year, unsigned &month, unsigned &day);

// Splits seconds since 1970 into whole days and the seconds of the day
// (0 to 86399), also before 1970.
inline void SplitDays(int64_t seconds, int64_t &days, int64_t &ofDay) {
  days = seconds / 86400;
  ofDay = seconds % 86400;
  if (ofDay < 0) {
    ofDay += 86400;
    --days;
  }
}

} // namespace mail
