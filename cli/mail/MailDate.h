// A message's Date field (RFC 5322 date-time, obsolete forms included) and
// its ISO 8601 form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mail {

struct MailDate {
  int64_t utc;     // seconds since 1970-01-01T00:00:00Z
  int zoneMinutes; // the writer's offset from UTC, east positive
};

// Reads "[day-name,] day month year hour:minute[:second] zone", with the
// obsolete forms RFC 5322 section 4.3 allows and mail still carries:
// comments in parentheses anywhere, any amount of whitespace, the day name
// without its comma, month and day names in any case, no seconds, two-digit
// years (00-49 as 2000-2049, 50-99 as 1950-1999), three-digit years (plus
// 1900), and zone names: UT and GMT, the North American zones (EST, EDT,
// CST, CDT, MST, MDT, PST, PDT), and military letters and other alphabetic
// zones, which RFC 5322 says to read as -0000 because their meaning was
// never reliable. nullopt when a part is missing, out of range (Feb 30, hour
// 24, minute 60, second 61, a zone of 24 hours or more, a year before 1900
// or after 9999, a leap second that would begin 10000) or anything is left
// over.
std::optional<MailDate> ParseMailDate(std::string_view value);

// "YYYY-MM-DDTHH:MM:SS+HH:MM": the time as the writer's clock showed it,
// with the writer's offset (+00:00 for UTC, never "Z").
std::string FormatIso8601(const MailDate &date);

} // namespace mail
