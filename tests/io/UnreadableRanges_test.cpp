// The record of unreadable pieces: merging, the total, the first ranges and
// the bytes of a span that it holds; and the cached reader's reports to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/CFile64Ex.h"
#include "io/UnreadableRanges.h"
#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

using Range = UnreadableRanges::Range;

std::string Show(const std::vector<Range> &ranges) {
  std::string text;
  for (const Range &r : ranges)
    text += (text.empty() ? "" : " ") + std::to_string(r.offset) + "+" +
            std::to_string(r.bytes);
  return text;
}

TEST(UnreadableRanges, PiecesMergeWhereTheyOverlapOrTouch) {
  const struct {
    const char *what;
    std::vector<Range> added;
    const char *ranges; // all of them, as Show gives them
    uint64_t bytes;
  } cases[] = {
      {"nothing", {}, "", 0},
      {"an empty piece", {{100, 0}}, "", 0},
      {"apart, added out of order",
       {{2048, 512}, {0, 512}, {1024, 512}},
       "0+512 1024+512 2048+512",
       1536},
      {"touching on either side",
       {{512, 512}, {0, 512}, {1024, 512}},
       "0+1536",
       1536},
      {"the same piece twice", {{512, 512}, {512, 512}}, "512+512", 512},
      {"inside one recorded", {{0, 4096}, {1000, 10}}, "0+4096", 4096},
      {"overlapping the end of one and the start of the next",
       {{0, 1000}, {2000, 1000}, {900, 1200}},
       "0+3000",
       3000},
      {"covering several",
       {{100, 10}, {300, 10}, {500, 10}, {0, 1000}},
       "0+1000",
       1000},
      {"far above 4 GiB",
       {{0x100000000ull, 512}, {0x100000200ull, 512}},
       "4294967296+1024",
       1024},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    UnreadableRanges record;
    for (const Range &r : c.added)
      record.Add(r.offset, r.bytes);
    EXPECT_EQ(Show(record.First(100)), c.ranges);
    EXPECT_EQ(record.Bytes(), c.bytes);
    EXPECT_EQ(record.Empty(), c.bytes == 0);
    EXPECT_EQ(record.Count(), record.First(100).size());
  }
}

TEST(UnreadableRanges, TheFirstRangesAndTheBytesOfASpan) {
  UnreadableRanges record;
  for (uint64_t i = 7; i-- > 0;)
    record.Add(1000 + i * 1000, 100); // 1000+100 2000+100 ... 7000+100
  EXPECT_EQ(record.Count(), 7u);
  EXPECT_EQ(Show(record.First(0)), "");
  EXPECT_EQ(Show(record.First(2)), "1000+100 2000+100");
  EXPECT_EQ(record.First(7).size(), 7u);
  EXPECT_EQ(record.First(9).size(), 7u);

  const struct {
    uint64_t offset, bytes, in;
  } spans[] = {
      {0, 1000, 0},     // up to the first range
      {0, 1001, 1},     // its first byte
      {1050, 10, 10},   // inside it
      {1099, 902, 2},   // its last byte and the next one's first
      {1100, 900, 0},   // between two
      {0, 100000, 700}, // all of them
      {6950, 100, 50},  // the last one's first half
      {7100, 5, 0},     // behind the last
      {1000, 0, 0},     // nothing
  };
  for (const auto &s : spans)
    EXPECT_EQ(record.BytesIn(s.offset, s.bytes), s.in)
        << s.offset << "+" << s.bytes;

  record.Clear();
  EXPECT_TRUE(record.Empty());
  EXPECT_EQ(record.Count(), 0u);
  EXPECT_EQ(record.BytesIn(0, 100000), 0u);
}

TEST(UnreadableRanges, TheReaderReportsWhatItDeliveredAsZeros) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "needs the platform's fault seam (Linux only)";
  zt::TempDir dir;
  const std::string path = dir / "source.dbx";
  zt::WriteFile(path, std::string(300000, 'x'));
  // Two bad sectors and the last, partial one (300000 = 585 sectors and
  // 480 bytes): a piece is reported as far as the file reaches.
  ASSERT_TRUE(zervo::platform::InjectUnreadableRange(path.c_str(), 1024, 2048));
  ASSERT_TRUE(
      zervo::platform::InjectUnreadableRange(path.c_str(), 299600, 299700));
  UnreadableRanges record;
  CFile64Ex reader;
  reader.ReportUnreadableTo(&record);
  ASSERT_TRUE(reader.Open(path.c_str(), 0x8020));
  // Small reads through the cache, then a long one past it, twice over:
  // the record stays the same.
  std::vector<char> buffer(200000);
  for (int round = 0; round < 2; ++round) {
    reader.Seek(0, CFile64::begin);
    uint64_t total = 0;
    for (UINT got; (got = reader.Read(buffer.data(), 20)) != 0 && total < 4096;)
      total += got;
    reader.Seek(4096, CFile64::begin);
    while (reader.Read(buffer.data(), UINT(buffer.size())) != 0) {
    }
  }
  EXPECT_EQ(Show(record.First(10)), "1024+1024 299520+480");
  zervo::platform::ClearInjectedFaults();
}

} // namespace
