// Reading Date fields in their current and obsolete forms, and writing them
// in ISO 8601 at the writer's offset.
#include <gtest/gtest.h>

#include "mail/MailDate.h"

namespace {

struct DateCase {
  const char *value;
  const char *iso;
  int64_t utc;
};

TEST(MailDate, ReadsCurrentAndObsoleteForms) {
  const DateCase cases[] = {
      {"Thu, 01 Jan 1970 00:00:00 +0000", "1970-01-01T00:00:00+00:00", 0},
      {"Tue, 4 Mar 2025 10:20:30 -0300", "2025-03-04T10:20:30-03:00",
       1741094430},
      // The offset moves the UTC instant across midnight and the year.
      {"Sat, 1 Jan 2000 00:30:00 +0100", "2000-01-01T00:30:00+01:00",
       946683000},
      {"4 Mar 2025 10:20:30 -0300", "2025-03-04T10:20:30-03:00", 1741094430},
      {"tue 4 MAR 2025 10:20:30 -0300", "2025-03-04T10:20:30-03:00",
       1741094430},
      {"  Tue,\t 4   Mar 2025  10:20:30   -0300  ", "2025-03-04T10:20:30-03:00",
       1741094430},
      {"Tue, 4 Mar 2025 10 : 20 : 30 -0300", "2025-03-04T10:20:30-03:00",
       1741094430},
      {"Tue, 4 Mar 2025 10:20 -0300", "2025-03-04T10:20:00-03:00", 1741094400},
      {"Tue, 4 Mar 25 10:20:30 -0300", "2025-03-04T10:20:30-03:00", 1741094430},
      {"Thu, 4 Mar 99 10:20:30 +0000", "1999-03-04T10:20:30+00:00", 920542830},
      {"Tue, 4 Mar 125 10:20:30 -0300", "2025-03-04T10:20:30-03:00",
       1741094430},
      {"Tue, 4 Mar 2025 10:20:30 -0300 (BRT)", "2025-03-04T10:20:30-03:00",
       1741094430},
      {"(sent) Tue, (a (nested) \\) comment) 4 Mar 2025 10:20:30 -0300",
       "2025-03-04T10:20:30-03:00", 1741094430},
      {"Tue, 4 Mar 2025 13:20:30 GMT", "2025-03-04T13:20:30+00:00", 1741094430},
      {"Tue, 4 Mar 2025 13:20:30 ut", "2025-03-04T13:20:30+00:00", 1741094430},
      {"Tue, 4 Mar 2025 08:20:30 EST", "2025-03-04T08:20:30-05:00", 1741094430},
      {"Tue, 4 Mar 2025 09:20:30 EDT", "2025-03-04T09:20:30-04:00", 1741094430},
      {"Tue, 4 Mar 2025 07:20:30 CST", "2025-03-04T07:20:30-06:00", 1741094430},
      {"Tue, 4 Mar 2025 07:20:30 MDT", "2025-03-04T07:20:30-06:00", 1741094430},
      {"Tue, 4 Mar 2025 05:20:30 PST", "2025-03-04T05:20:30-08:00", 1741094430},
      {"Tue, 4 Mar 2025 06:20:30 PDT", "2025-03-04T06:20:30-07:00", 1741094430},
      // Military letters and unknown names read as -0000.
      {"Tue, 4 Mar 2025 13:20:30 Z", "2025-03-04T13:20:30+00:00", 1741094430},
      {"Tue, 4 Mar 2025 13:20:30 Q", "2025-03-04T13:20:30+00:00", 1741094430},
      {"Tue, 4 Mar 2025 13:20:30 CEST", "2025-03-04T13:20:30+00:00",
       1741094430},
      {"Tue, 4 Mar 2025 13:20:30 +0545", "2025-03-04T13:20:30+05:45",
       1741073730},
      {"Thu, 29 Feb 2024 23:59:60 +0000", "2024-03-01T00:00:00+00:00",
       1709251200},
      {"Fri, 31 Dec 9999 23:59:59 -2359", "9999-12-31T23:59:59-23:59",
       253402387139},
  };
  for (const DateCase &c : cases) {
    std::optional<mail::MailDate> date = mail::ParseMailDate(c.value);
    ASSERT_TRUE(date) << c.value;
    EXPECT_EQ(date->utc, c.utc) << c.value;
    EXPECT_EQ(mail::FormatIso8601(*date), c.iso) << c.value;
  }
}

TEST(MailDate, RefusesIncompleteAndOutOfRangeDates) {
  const char *const cases[] = {
      "",
      "yesterday",
      "Tue, 4 Mar 2025",                 // no time
      "Tue, 4 Mar 2025 10:20:30",        // no zone
      "Tue, 4 Foo 2025 10:20:30 +0000",  // month
      "Tue, 0 Mar 2025 10:20:30 +0000",  // day
      "Tue, 32 Mar 2025 10:20:30 +0000", //
      "Sat, 29 Feb 2025 10:20:30 +0000", // not a leap year
      "Mon, 29 Feb 1900 10:20:30 +0000", // nor is 1900
      "Tue, 4 Mar 2025 24:00:00 +0000",  // hour
      "Tue, 4 Mar 2025 10:60:00 +0000",  // minute
      "Tue, 4 Mar 2025 10:20:61 +0000",  // second
      "Tue, 4 Mar 2025 10:2:30 +0000",   // one-digit minute
      "Tue, 4 Mar 2025 10:20:30 +2400",  // zone hours
      "Tue, 4 Mar 2025 10:20:30 +0060",  // zone minutes
      "Tue, 4 Mar 2025 10:20:30 +030",   // zone digits
      "Tue, 4 Mar 2025 10:20:30 J",      // J is no military zone
      "Tue, 4 Mar 1899 10:20:30 +0000",  // year before 1900
      "Tue, 4 Mar 12025 10:20:30 +0000", // year after 9999
      // A leap second at the end of 9999 is the first second of 10000.
      "Fri, 31 Dec 9999 23:59:60 +0000",
      "Tue, 4 Mar 2025 10:20:30 +0000 extra",
      "Tue, 4 Mar 2025 10:20:30 +0000 (open comment",
      "Someday, 4 Mar 2025 10:20:30 +0000",
  };
  for (const char *value : cases)
    EXPECT_FALSE(mail::ParseMailDate(value)) << value;
}

} // namespace
