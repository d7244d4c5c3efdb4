// libFuzzer target: a Date field's value. Any input gives either no date or
// one within the calendar the reader promises (years 1900 to 9999 as the
// writer's clock showed them, an offset under 24 hours), and its ISO 8601
// form reads back, by the strict reader below, to the same instant and
// offset.
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "HostChecks.h"
#include "mail/MailDate.h"

using namespace fuzzcheck;

namespace {

// "YYYY-MM-DDTHH:MM:SS+HH:MM" exactly (or '-' before the offset). The
// calendar is the C library's (timegm), not the reader's own.
bool ReadIso8601(const std::string &text, int64_t &utc, int &zoneMinutes,
                 int &year) {
  const char kForm[] = "dddd-dd-ddTdd:dd:dd+dd:dd";
  if (text.size() != sizeof kForm - 1)
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (kForm[i] == 'd'   ? !(c >= '0' && c <= '9')
        : kForm[i] == '+' ? c != '+' && c != '-'
                          : c != kForm[i])
      return false;
  }
  auto number = [&](size_t at, size_t digits) {
    int value = 0;
    for (size_t i = 0; i < digits; ++i)
      value = value * 10 + (text[at + i] - '0');
    return value;
  };
  year = number(0, 4);
  const int month = number(5, 2), day = number(8, 2), hour = number(11, 2),
            minute = number(14, 2), second = number(17, 2),
            zoneHours = number(20, 2), zoneMins = number(23, 2);
  if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 ||
      second > 59 || zoneHours > 23 || zoneMins > 59)
    return false;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  const time_t local = timegm(&tm);
  // timegm carries a day past the month's end into the next month.
  if (tm.tm_mday != day || tm.tm_mon != month - 1)
    return false;
  zoneMinutes = (text[19] == '-' ? -1 : 1) * (zoneHours * 60 + zoneMins);
  utc = int64_t(local) - int64_t(zoneMinutes) * 60;
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view value(reinterpret_cast<const char *>(data), size);
  const std::optional<mail::MailDate> date = mail::ParseMailDate(value);
  if (!date)
    return 0;
  Require(date->zoneMinutes > -24 * 60 && date->zoneMinutes < 24 * 60,
          "offset of " + std::to_string(date->zoneMinutes) + " minutes", value);
  const std::string iso = mail::FormatIso8601(*date);
  int64_t utc = 0;
  int zone = 0, year = 0;
  Require(ReadIso8601(iso, utc, zone, year), "ISO form " + iso, value);
  Require(year >= 1900 && year <= 9999, "year out of range: " + iso, value);
  Require(utc == date->utc && zone == date->zoneMinutes,
          iso + " reads back as another time", value);
  return 0;
}
