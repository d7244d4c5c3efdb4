// Small text rules of the host's mail code (see Text.h).
#include "mail/Text.h"

namespace mail {

// Expects i < text.size(). A lead byte of 0x80 to 0xC1 or 0xF5 to 0xFF leaves length 0, so the
// loop below never runs and illFormed is 1.
Utf8Char DecodeUtf8(std::string_view text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  Utf8Char out;
  if (lead < 0x80) {
    out.c = lead;
    out.length = 1;
    return out;
  }
  // The length of the sequence and the range of its second byte, which
  // rules out overlong forms, surrogates and code points past U+10FFFF.
  size_t length = 0;
  // Only the second byte gets the narrowed range: E0 needs A0-BF (no overlong form), ED needs
  // 80-9F (no surrogate), F0 needs 90-BF and F4 needs 80-8F (nothing past U+10FFFF).
  unsigned char low = 0x80, high = 0xBF;
  char32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
  }
  size_t end = i + 1;
  // Stops at the end of the text, after the last byte of the sequence, or at the first byte out of
  // range. For E2 82 at the end of the text, end reaches i + 2 and the sequence is reported as 2
  // ill-formed bytes.
  while (length != 0 && end < text.size() && end < i + length) {
    const unsigned char next = byte(end);
    if (next < low || next > high)
      break;
    c = (c << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
    ++end;
  }
  if (length != 0 && end == i + length) {
    out.c = c;
    out.length = length;
  } else {
    // The lead byte plus each continuation byte accepted before the stop, so always at least 1.
    out.illFormed = end - i;
  }
  return out;
}

// Commas go in from the right, so the indices still to be used stay valid. For 1234567, a comma
// goes in at 4 ("1234,567"), then at 1 ("1,234,567"), then i is 1 and the loop ends.
std::string GroupedDigits(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t i = digits.size(); i > 3; i -= 3)
    digits.insert(i - 3, ",");
  return digits;
}

void AppendUtf8(char32_t c, std::string &out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The year is counted from March, so the leap day falls last. For 1970-01-01: y = 1969, era 4, yoe
// 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Floor division, so that years before 0 fall in the era below.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t days, int64_t &year, unsigned &month,
                   unsigned &day) {
  const int64_t z = days + 719468; // days since 0000-03-01
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned dayOfEra = unsigned(z - era * 146097);
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverts the March-based month table of DaysFromCivil. 10 and 11 are January and February of
  // the next civil year, which is why the year is raised by one for months 1 and 2.
  const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153; // 0 = March
  day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  year = int64_t(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}

} // namespace mail
