// A message's Date field (RFC 5322 date-time, obsolete forms included) and
// its ISO 8601 form.
#include "mail/MailDate.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "mail/Text.h"

namespace mail {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool AllDigits(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (!IsDigit(c))
      return false;
  return true;
}

bool AllAlpha(std::string_view s) {
  if (s.empty())
    return false;
  for (char c : s)
    if (!IsAlpha(c))
      return false;
  return true;
}

// The value of a string of at most nine digits.
int Number(std::string_view digits) {
  int value = 0;
  for (char c : digits)
    value = value * 10 + (c - '0');
  return value;
}

// The value with its comments replaced by spaces: "(...)", nested, with
// "\" quoting the next character. False for a comment left open.
bool WithoutComments(std::string_view value, std::string &out) {
  int depth = 0;
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (depth > 0 && c == '\\') {
      ++i;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')' && depth > 0) {
      if (--depth == 0)
        out += ' ';
    } else if (depth == 0) {
      out += c;
    }
  }
  return depth == 0;
}

// The words of the value: separated by whitespace and commas, with the
// obsolete whitespace around the colons of the time closed up.
std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::string word;
  bool joinNext = false;
  auto flush = [&] {
    if (word.empty())
      return;
    if (!words.empty() && (joinNext || word[0] == ':'))
      words.back() += word;
    else
      words.push_back(word);
    joinNext = words.back().back() == ':';
    word.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',')
      flush();
    else
      word += c;
  }
  flush();
  return words;
}

const char *const kDays[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

bool IsDayName(std::string_view word) {
  for (const char *day : kDays)
    if (EqualsIgnoringCase(word, day))
      return true;
  return false;
}

// 1-12, or 0 when the word is no month name.
int MonthNumber(std::string_view word) {
  for (int i = 0; i < 12; ++i)
    if (EqualsIgnoringCase(word, kMonths[i]))
      return i + 1;
  return 0;
}

bool IsLeapYear(int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDaysIn[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDaysIn[month - 1];
}

// "hh:mm" or "hh:mm:ss", the hour in one or two digits.
bool ParseTime(std::string_view word, int &hour, int &minute, int &second) {
  size_t colon = word.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 2)
    return false;
  std::string_view h = word.substr(0, colon), rest = word.substr(colon + 1);
  std::string_view m = rest.substr(0, rest.find(':'));
  std::string_view s;
  if (m.size() < rest.size())
    s = rest.substr(m.size() + 1);
  if (!AllDigits(h) || !AllDigits(m) || m.size() != 2 ||
      (m.size() < rest.size() && (!AllDigits(s) || s.size() != 2)))
    return false;
  hour = Number(h);
  minute = Number(m);
  second = s.empty() ? 0 : Number(s);
  return hour <= 23 && minute <= 59 && second <= 60; // 60: a leap second
}

struct ZoneName {
  const char *name;
  int minutes;
};
const ZoneName kZones[] = {{"ut", 0},        {"gmt", 0},       {"est", -5 * 60},
                           {"edt", -4 * 60}, {"cst", -6 * 60}, {"cdt", -5 * 60},
                           {"mst", -7 * 60}, {"mdt", -6 * 60}, {"pst", -8 * 60},
                           {"pdt", -7 * 60}};

bool ParseZone(std::string_view word, int &minutes) {
  if (word.size() == 5 && (word[0] == '+' || word[0] == '-') &&
      AllDigits(word.substr(1))) {
    int hours = Number(word.substr(1, 2)), mins = Number(word.substr(3, 2));
    if (hours > 23 || mins > 59)
      return false;
    minutes = (word[0] == '-' ? -1 : 1) * (hours * 60 + mins);
    return true;
  }
  for (const ZoneName &zone : kZones) {
    if (EqualsIgnoringCase(word, zone.name)) {
      minutes = zone.minutes;
      return true;
    }
  }
  // Military letters (J is not one) and the other alphabetic zones.
  bool military = word.size() == 1 && AsciiLower(word[0]) != 'j';
  if (AllAlpha(word) && (military || (word.size() >= 3 && word.size() <= 5))) {
    minutes = 0;
    return true;
  }
  return false;
}

} // namespace

std::optional<MailDate> ParseMailDate(std::string_view value) {
  std::string text;
  if (!WithoutComments(value, text))
    return std::nullopt;
  std::vector<std::string> words = Words(text);
  size_t i = 0;
  if (i < words.size() && IsDayName(words[i]))
    ++i;
  if (words.size() - i != 5)
    return std::nullopt;
  const std::string &dayWord = words[i], &monthWord = words[i + 1],
                    &yearWord = words[i + 2];
  if (!AllDigits(dayWord) || dayWord.size() > 2 || !AllDigits(yearWord) ||
      yearWord.size() < 2 || yearWord.size() > 4)
    return std::nullopt;
  int day = Number(dayWord), month = MonthNumber(monthWord);
  int year = Number(yearWord);
  if (yearWord.size() == 2)
    year += year < 50 ? 2000 : 1900;
  else if (yearWord.size() == 3)
    year += 1900;
  if (month == 0 || year < 1900 || day < 1 || day > DaysInMonth(year, month))
    return std::nullopt;
  int hour, minute, second, zone;
  if (!ParseTime(words[i + 3], hour, minute, second) ||
      !ParseZone(words[i + 4], zone))
    return std::nullopt;
  int64_t local = DaysFromCivil(year, static_cast<unsigned>(month),
                                static_cast<unsigned>(day)) *
                      86400 +
                  hour * 3600 + minute * 60 + second;
  // Second 60 of the last minute of 9999 is the first of 10000, a year
  // out of range (and of the ISO form's four digits).
  if (local >= DaysFromCivil(10000, 1, 1) * 86400)
    return std::nullopt;
  return MailDate{local - int64_t{zone} * 60, zone};
}

std::string FormatIso8601(const MailDate &date) {
  int64_t local = date.utc + int64_t{date.zoneMinutes} * 60;
  int64_t days, seconds;
  SplitDays(local, days, seconds);
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  int zone = date.zoneMinutes < 0 ? -date.zoneMinutes : date.zoneMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d%c%02d:%02d",
                static_cast<long long>(year), month, day,
                static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60),
                static_cast<int>(seconds % 60),
                date.zoneMinutes < 0 ? '-' : '+', zone / 60, zone % 60);
  return text;
}

} // namespace mail
