// The cached reader: which buffer a refill replaces, reads that straddle
// buffers or bypass the cache, sector-by-sector reading and the zeros for
// unreadable pieces (never past the end of the file), the end flag,
// positions above 4 GiB, and the operations the reader refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "io/CFile64Ex.h"
#include "platform/win32.h"
#include "support/TestSupport.h"
#include "tests/io/FileTestSupport.h"

// Reaches the reader's cache buffers, its sector size and its protected
// reading steps.
class CFile64ExProbe {
public:
  static const CFile64Ex::CacheBuffer &First(const CFile64Ex &r) {
    return r.m_first;
  }
  static const CFile64Ex::CacheBuffer &Second(const CFile64Ex &r) {
    return r.m_second;
  }
  static void SetSectorSize(CFile64Ex &r, UINT size) { r.m_nSectorSize = size; }
  static void SetBuffers(CFile64Ex &r, uint64_t firstOffset,
                         uint32_t firstValid, uint64_t secondOffset,
                         uint32_t secondValid) {
    r.m_first.offset = firstOffset;
    r.m_first.valid = firstValid;
    r.m_second.offset = secondOffset;
    r.m_second.valid = secondValid;
  }
  static UINT RefillBuffer(CFile64Ex &r) { return r.RefillBuffer(); }
  static UINT ReadSectors(CFile64Ex &r, void *buffer, UINT count) {
    return r.ReadSectors(buffer, count);
  }
};

namespace {

using zervo::platform::FaultSeamAvailable;
using zt::CatchRaised;

constexpr uint64_t k4GiB = uint64_t{1} << 32;

// "offset+valid" of both buffers.
std::string Buffers(const CFile64Ex &r) {
  auto one = [](const auto &b) {
    return std::to_string(b.offset) + "+" + std::to_string(b.valid);
  };
  return one(CFile64ExProbe::First(r)) + " " + one(CFile64ExProbe::Second(r));
}

// Seeks to `position` and reads up to `count` bytes.
std::string ReadAt(CFile64Ex &r, uint64_t position, UINT count) {
  std::string bytes(count, '\xEE');
  r.Seek(static_cast<int64_t>(position), CFile64::begin);
  bytes.resize(r.Read(&bytes[0], count));
  return bytes;
}

// The pattern from `begin` with [zeroBegin, zeroEnd) zeroed.
std::string PatternWithZeros(uint64_t begin, uint64_t count, uint64_t zeroBegin,
                             uint64_t zeroEnd) {
  std::string bytes = zt::Pattern(begin, count);
  for (uint64_t i = std::max(zeroBegin, begin);
       i < std::min(zeroEnd, begin + count); ++i)
    bytes[i - begin] = '\0';
  return bytes;
}

class ReaderTest : public testing::Test {
protected:
  void TearDown() override { zervo::platform::ClearInjectedFaults(); }

  // Opens `reader` on a new pattern file of `length` bytes.
  void OpenPatternFile(CFile64Ex &reader, uint64_t length,
                       UINT flags = 0x8020) {
    m_path = m_dir / "source.dbx";
    zt::WriteFile(m_path, zt::Pattern(0, length));
    ASSERT_TRUE(reader.Open(m_path.c_str(), flags));
  }
  void MakeUnreadable(uint64_t begin, uint64_t end) {
    ASSERT_TRUE(
        zervo::platform::InjectUnreadableRange(m_path.c_str(), begin, end));
  }

  zt::TempDir m_dir;
  std::string m_path;
};

#define SKIP_WITHOUT_FAULT_SEAM()                                              \
  if (!FaultSeamAvailable())                                                   \
  GTEST_SKIP() << "needs the platform's fault seam (Linux only)"

// ---- The cache --------------------------------------------------------------

TEST(CFile64ExCache, ConstructionGivesTwoEmptyBuffersOverOneBlock) {
  const std::pair<UINT, UINT> sizes[] = {{0, 4096}, {100, 100}, {4096, 4096}};
  for (const auto &[asked, expected] : sizes) {
    CFile64Ex reader(asked);
    EXPECT_EQ(reader.GetCacheSize(), expected);
    const auto &first = CFile64ExProbe::First(reader);
    const auto &second = CFile64ExProbe::Second(reader);
    EXPECT_EQ(first.size, expected);
    EXPECT_EQ(second.size, expected);
    EXPECT_EQ(second.data, first.data + expected);
    EXPECT_TRUE(first.HoldsNothing());
    EXPECT_TRUE(second.HoldsNothing());
    EXPECT_EQ(reader.GetSectorSize(), 512u);
    EXPECT_EQ(reader.GetPosition(), 0u);
    EXPECT_FALSE(reader.IsEOF());
  }
}

TEST_F(ReaderTest, ForwardScanFillsTheBuffersInTurnAndServesStraddlingReads) {
  CFile64Ex reader;
  OpenPatternFile(reader, 20000);
  EXPECT_EQ(ReadAt(reader, 0, 16), zt::Pattern(0, 16));
  EXPECT_EQ(Buffers(reader), "0+4096 0+0");
  // 6 bytes from the first buffer, the rest from a refill of the second.
  EXPECT_EQ(ReadAt(reader, 4090, 16), zt::Pattern(4090, 16));
  EXPECT_EQ(Buffers(reader), "0+4096 4096+4096");
  // Both buffers hold it: no refill.
  EXPECT_EQ(ReadAt(reader, 4088, 16), zt::Pattern(4088, 16));
  EXPECT_EQ(Buffers(reader), "0+4096 4096+4096");
  // 2 bytes from the second buffer, then the first (the lower) is refilled.
  EXPECT_EQ(ReadAt(reader, 8190, 16), zt::Pattern(8190, 16));
  EXPECT_EQ(Buffers(reader), "8192+4096 4096+4096");
  EXPECT_EQ(reader.GetPosition(), 8206u);
  // A small step back is served from the buffer behind.
  EXPECT_EQ(ReadAt(reader, 8000, 20), zt::Pattern(8000, 20));
  EXPECT_EQ(Buffers(reader), "8192+4096 4096+4096");
  EXPECT_FALSE(reader.IsEOF());
}

struct RefillCase {
  const char *rule;
  uint64_t firstOffset;
  uint32_t firstValid;
  uint64_t secondOffset;
  uint32_t secondValid;
  uint64_t position;
  bool replacesFirst;
};

TEST_F(ReaderTest, RefillReplacesTheBufferChosenByTheReplacementRule) {
  const RefillCase cases[] = {
      {"both empty: the first", 0, 0, 0, 0, 5000, true},
      {"first empty: the first", 0, 0, 0, 4096, 5000, true},
      {"second empty: the second", 0, 4096, 0, 0, 5000, false},
      {"second ahead: the second", 0, 4096, 8192, 4096, 5000, false},
      {"both ahead: the second", 9000, 4096, 8000, 4096, 5000, false},
      {"first ahead: the first", 8192, 4096, 0, 4096, 5000, true},
      {"both behind: the lower, first", 0, 4096, 4096, 4096, 9000, true},
      {"both behind: the lower, second", 4096, 4096, 0, 4096, 9000, false},
      {"both behind, equal offsets: the second", 100, 4096, 100, 4096, 9000,
       false},
  };
  CFile64Ex reader;
  OpenPatternFile(reader, 40000);
  for (const RefillCase &c : cases) {
    SCOPED_TRACE(c.rule);
    CFile64ExProbe::SetBuffers(reader, c.firstOffset, c.firstValid,
                               c.secondOffset, c.secondValid);
    reader.Seek(static_cast<int64_t>(c.position), CFile64::begin);
    EXPECT_EQ(CFile64ExProbe::RefillBuffer(reader), 4096u);
    const auto &chosen = c.replacesFirst ? CFile64ExProbe::First(reader)
                                         : CFile64ExProbe::Second(reader);
    const auto &kept = c.replacesFirst ? CFile64ExProbe::Second(reader)
                                       : CFile64ExProbe::First(reader);
    EXPECT_EQ(chosen.offset, c.position);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(chosen.data), 16),
              zt::Pattern(c.position, 16));
    EXPECT_EQ(kept.offset, c.replacesFirst ? c.secondOffset : c.firstOffset);
    EXPECT_EQ(reader.GetPosition(), c.position) << "a refill does not move";
  }
}

TEST_F(ReaderTest, HeldAtGivesTheBufferThatHoldsTheBytesAndReachesFurthest) {
  CFile64Ex reader;
  OpenPatternFile(reader, 40000);
  // The first buffer from 20000; then a jump back fills the second buffer
  // from 5000 and moves the read-ahead block to [5000, 21384), which ends
  // inside the first buffer.
  ReadAt(reader, 20000, 16);
  ReadAt(reader, 5000, 16);
  ASSERT_EQ(Buffers(reader), "20000+4096 5000+4096");
  const struct {
    uint64_t position;
    uint32_t count;
    const char *held; // "offset+valid", empty for nothing
  } cases[] = {
      {20000, 16, "20000+4096"}, // the first buffer reaches past the block
      {24080, 16, "20000+4096"}, // up to its last byte
      {24081, 16, ""},           // one byte past it
      {6000, 16, "5000+16384"},  // the block reaches past the second buffer
      {9090, 16, "5000+16384"},  // straddles the second buffer's end
      {21380, 16, "20000+4096"}, // straddles the block's end
      {4999, 16, ""},            // before every buffer
      {6000, 0, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " at " << c.position);
    const CFile64Ex::HeldBytes held = reader.HeldAt(c.position, c.count);
    if (*c.held == '\0') {
      EXPECT_EQ(held.data, nullptr);
      continue;
    }
    ASSERT_NE(held.data, nullptr);
    EXPECT_EQ(std::to_string(held.offset) + "+" + std::to_string(held.valid),
              c.held);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(held.data) +
                              (c.position - held.offset),
                          c.count),
              zt::Pattern(c.position, c.count));
  }
  EXPECT_EQ(reader.GetPosition(), 5016u) << "HeldAt does not move";
}

struct LargeReadCase {
  const char *what;
  int64_t readFirst; // a 16-byte read there first; -1: none
  uint64_t position;
  UINT count;
  UINT delivered;
  const char *buffersAfter;
};

TEST_F(ReaderTest, RequestsAboveTheCacheSizeReadWholeCacheSizesPastTheCache) {
  const LargeReadCase cases[] = {
      {"8192 direct, 1808 through a refill", -1, 0, 10000, 10000,
       "8192+4096 0+0"},
      {"exactly the cache size goes through the cache", -1, 0, 4096, 4096,
       "0+4096 0+0"},
      {"one more: 4096 direct, 1 through a refill", -1, 0, 4097, 4097,
       "4096+4096 0+0"},
      {"cached head, 4096 direct, the rest through the second buffer", 0, 100,
       10000, 10000, "0+4096 8192+4096"},
      {"a direct read that reaches the end stops there", -1, 15000, 10000, 5000,
       "0+0 0+0"},
  };
  for (const LargeReadCase &c : cases) {
    SCOPED_TRACE(c.what);
    CFile64Ex reader;
    OpenPatternFile(reader, 20000);
    if (c.readFirst >= 0)
      ReadAt(reader, static_cast<uint64_t>(c.readFirst), 16);
    EXPECT_EQ(ReadAt(reader, c.position, c.count),
              zt::Pattern(c.position, c.delivered));
    EXPECT_EQ(Buffers(reader), c.buffersAfter);
    EXPECT_EQ(reader.GetPosition(), c.position + c.delivered);
    EXPECT_EQ(reader.IsEOF() != FALSE, c.delivered < c.count);
  }
}

// ---- Sector reading ------------------------------------------------------

struct SectorCase {
  UINT sectorSize;
  uint64_t position;
  UINT count;
  UINT delivered;
};

TEST_F(ReaderTest, ReadSectorsDeliversTheFileAtEveryAlignment) {
  const SectorCase cases[] = {
      {512, 1000, 4096, 4096}, // head 24, 7 sectors, tail 488
      {512, 0, 1024, 1024},    // whole sectors only
      {512, 1000, 10, 10},     // a head shorter than the rest of its sector
      {512, 511, 2, 2},        // head 1, tail 1
      {4096, 1, 10000, 10000}, {3, 5, 100, 100},    {1, 7, 100, 100},
      {512, 19990, 4096, 10}, // stops at the end of the file
      {512, 20000, 16, 0},     {512, k4GiB, 16, 0}, // past the end
  };
  CFile64Ex reader;
  OpenPatternFile(reader, 20000);
  for (const SectorCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "sector " << c.sectorSize << " at "
                                    << c.position << " count " << c.count);
    CFile64ExProbe::SetSectorSize(reader, c.sectorSize);
    reader.Seek(static_cast<int64_t>(c.position), CFile64::begin);
    std::string bytes(c.count, '\xEE');
    ASSERT_EQ(CFile64ExProbe::ReadSectors(reader, &bytes[0], c.count),
              c.delivered);
    bytes.resize(c.delivered);
    EXPECT_EQ(bytes, zt::Pattern(c.position, c.delivered));
    EXPECT_EQ(reader.GetPosition(), c.position);
  }
}

TEST_F(ReaderTest, RefillAtAMisalignedPositionReadsHeadWholeSectorsAndTail) {
  SKIP_WITHOUT_FAULT_SEAM();
  CFile64Ex reader;
  OpenPatternFile(reader, 8192);
  CFile64ExProbe::SetSectorSize(reader, 512);
  // One bad byte in the head [1000, 1024), one in the first whole sector
  // [1024, 1536), one in the tail [4608, 5096): each loses its whole piece.
  MakeUnreadable(1023, 1025);
  MakeUnreadable(5095, 5096);
  std::string expected = PatternWithZeros(1000, 4096, 1000, 1536);
  expected = expected.substr(0, 4608 - 1000) + std::string(488, '\0');
  EXPECT_EQ(ReadAt(reader, 1000, 4096), expected);
  EXPECT_EQ(Buffers(reader), "1000+4096 0+0");
  EXPECT_FALSE(reader.IsEOF());
}

TEST_F(ReaderTest, UnreadableSectorComesBackAsZerosAndReadingGoesOn) {
  SKIP_WITHOUT_FAULT_SEAM();
  CFile64Ex reader;
  OpenPatternFile(reader, 20000);
  CFile64ExProbe::SetSectorSize(reader, 512);
  MakeUnreadable(1024, 1536);
  // Through the cache and straight into the caller's buffer alike.
  EXPECT_EQ(ReadAt(reader, 0, 4096), PatternWithZeros(0, 4096, 1024, 1536));
  EXPECT_FALSE(reader.IsEOF());
  CFile64Ex direct;
  ASSERT_TRUE(direct.Open(m_path.c_str(), 0x8020));
  CFile64ExProbe::SetSectorSize(direct, 512);
  EXPECT_EQ(ReadAt(direct, 0, 12000), PatternWithZeros(0, 12000, 1024, 1536));
  EXPECT_FALSE(direct.IsEOF());
}

TEST_F(ReaderTest, UnreadableSectorAbove4GiBIsSteppedOver) {
  SKIP_WITHOUT_FAULT_SEAM();
  m_path = m_dir / "large.dbx";
  zt::MakeSparseFile(m_path, k4GiB + 8192, k4GiB, zt::Pattern(k4GiB, 4096));
  CFile64Ex reader;
  ASSERT_TRUE(reader.Open(m_path.c_str(), 0x8020));
  CFile64ExProbe::SetSectorSize(reader, 512);
  MakeUnreadable(k4GiB + 512, k4GiB + 1024);
  EXPECT_EQ(ReadAt(reader, k4GiB, 4096),
            PatternWithZeros(k4GiB, 4096, k4GiB + 512, k4GiB + 1024));
}

TEST_F(ReaderTest, ReadsAtScatteredPlacesGiveTheFileWithOnlyBadSectorsZeroed) {
  // Far apart, backwards and forwards, across and at the end of a file
  // larger than any block read at once, of every size the scans and the
  // copies ask for: every byte is the file's, except in the bad sector.
  const uint64_t length = 600000 + 77;
  const std::pair<uint64_t, uint64_t> bad[] = {{0, 0}, {300032, 300544}};
  for (const auto &[badBegin, badEnd] : bad) {
    SCOPED_TRACE("bad from " + std::to_string(badBegin));
    if (badEnd != 0 && !FaultSeamAvailable())
      continue;
    CFile64Ex reader;
    OpenPatternFile(reader, length);
    CFile64ExProbe::SetSectorSize(reader, 512);
    if (badEnd != 0)
      MakeUnreadable(badBegin, badEnd);
    uint64_t position = 3;
    for (int i = 0; i < 400; ++i) {
      const UINT count = (i % 5 == 0)   ? 20u
                         : (i % 5 == 1) ? 4096u
                         : (i % 5 == 2) ? 200000u
                         : (i % 5 == 3) ? 1u
                                        : 16u;
      const uint64_t expected =
          position < length ? std::min<uint64_t>(count, length - position) : 0;
      ASSERT_EQ(ReadAt(reader, position, count),
                PatternWithZeros(position, expected, badBegin, badEnd))
          << "at " << position << ", " << count;
      position = (position * 7919 + 104729) % (length + 300);
      if (i % 7 == 0)
        position = 300000 + position % 1000; // around the bad sector
    }
    zervo::platform::ClearInjectedFaults();
  }
}

struct UnreadableEndCase {
  const char *what;
  uint64_t badBegin, badEnd;
};

TEST_F(ReaderTest, UnreadablePiecesNeverDeliverBytesPastTheEnd) {
  SKIP_WITHOUT_FAULT_SEAM();
  // 20000 = 39 sectors and 32 bytes: the last sector is a partial one.
  const UnreadableEndCase cases[] = {
      {"last sector unreadable", 19968, 20000},
      {"every byte unreadable", 0, ~uint64_t{0}},
  };
  for (const UnreadableEndCase &c : cases) {
    SCOPED_TRACE(c.what);
    CFile64Ex reader;
    OpenPatternFile(reader, 20000);
    CFile64ExProbe::SetSectorSize(reader, 512);
    MakeUnreadable(c.badBegin, c.badEnd);
    // The scanners' walk: every position up to the end, then nothing.
    for (uint64_t p = 19900; p <= 20005; ++p) {
      const UINT expected =
          p < 20000 ? static_cast<UINT>(std::min<uint64_t>(20, 20000 - p)) : 0;
      EXPECT_EQ(ReadAt(reader, p, 20),
                PatternWithZeros(p, expected, c.badBegin, c.badEnd))
          << "at " << p;
      EXPECT_EQ(reader.IsEOF() != FALSE, expected < 20) << "at " << p;
    }
    // A sequential copy ends at the length, through either read path.
    for (UINT chunk : {4096u, 10000u}) {
      CFile64Ex copy;
      ASSERT_TRUE(copy.Open(m_path.c_str(), 0x8020));
      CFile64ExProbe::SetSectorSize(copy, 512);
      std::vector<char> buffer(chunk);
      uint64_t total = 0;
      // Bounded, so that a reader that never comes up short fails here.
      for (UINT got;
           total <= 40000 && (got = copy.Read(buffer.data(), chunk)) != 0;)
        total += got;
      EXPECT_EQ(total, 20000u) << "chunks of " << chunk;
    }
    zervo::platform::ClearInjectedFaults();
  }
}

// ---- End flag and positions ---------------------------------------------

TEST_F(ReaderTest, EndFlagIsSetByAShortReadAndClearedByMovingReadingOrClosing) {
  CFile64Ex reader;
  OpenPatternFile(reader, 10000);
  EXPECT_EQ(ReadAt(reader, 9995, 16), zt::Pattern(9995, 5));
  EXPECT_TRUE(reader.IsEOF());
  EXPECT_EQ(reader.GetPosition(), 10000u);
  reader.Seek(10000, CFile64::begin); // not a move
  EXPECT_TRUE(reader.IsEOF());
  char byte;
  EXPECT_EQ(reader.Read(&byte, 0), 0u); // a count of 0 changes nothing
  EXPECT_TRUE(reader.IsEOF());
  EXPECT_EQ(reader.Read(&byte, 1), 0u);
  EXPECT_TRUE(reader.IsEOF());
  reader.Seek(-1, CFile64::current);
  EXPECT_FALSE(reader.IsEOF());

  ReadAt(reader, 9995, 16);
  EXPECT_EQ(ReadAt(reader, 9990, 4), zt::Pattern(9990, 4));
  EXPECT_FALSE(reader.IsEOF()) << "a read that delivers all it was asked for";

  ReadAt(reader, 9995, 16);
  reader.Close();
  EXPECT_FALSE(reader.IsEOF());
  EXPECT_EQ(reader.GetPosition(), 10000u) << "Close keeps the position";
}

TEST_F(ReaderTest, ReadsPastTheEndOrOnAClosedReaderDeliverNothing) {
  CFile64Ex reader;
  OpenPatternFile(reader, 10000);
  for (uint64_t position :
       {uint64_t{10000}, uint64_t{1} << 40, uint64_t{1} << 63, ~uint64_t{0}}) {
    EXPECT_EQ(ReadAt(reader, position, 16), "") << position;
    EXPECT_TRUE(reader.IsEOF());
    EXPECT_EQ(ReadAt(reader, position, 10000), "") << position;
  }
  reader.Close();
  EXPECT_EQ(ReadAt(reader, 20, 16), "");
  EXPECT_TRUE(reader.IsEOF());
}

TEST_F(ReaderTest, SeekMovesTheLogicalPositionFromEachOrigin) {
  struct SeekCase {
    int64_t offset;
    UINT from;
    uint64_t expected;
  };
  const SeekCase cases[] = {
      {5, CFile64::current, 105},
      {-10, CFile64::end, 9990},
      {0, CFile64::end, 10000},
      {7, 3, 100}, // unknown origin: no move
      {int64_t{1} << 40, CFile64::begin, uint64_t{1} << 40},
      {-200, CFile64::current, ~uint64_t{0} - 99}, // modulo 2^64
  };
  CFile64Ex reader;
  OpenPatternFile(reader, 10000);
  for (const SeekCase &c : cases) {
    reader.Seek(100, CFile64::begin);
    EXPECT_EQ(reader.Seek(c.offset, c.from), c.expected);
    EXPECT_EQ(reader.GetPosition(), c.expected);
  }
  reader.Close(); // only a move from the end needs the handle
  reader.Seek(0, CFile64::begin);
  EXPECT_EQ(reader.Seek(3, CFile64::current), 3u);
  EXPECT_TRUE(
      CatchRaised<CFileException>([&] { reader.Seek(0, CFile64::end); }));
}

TEST_F(ReaderTest, PositionsAbove4GiBReadThroughTheCacheAndPastIt) {
  m_path = m_dir / "large.dbx";
  const uint64_t length = k4GiB + 100;
  zt::MakeSparseFile(m_path, length, k4GiB - 2, "ABCD");
  CFile64Ex reader;
  ASSERT_TRUE(reader.Open(m_path.c_str(), 0x8020));
  EXPECT_EQ(reader.GetLength(), length);
  EXPECT_EQ(reader.Seek(0, CFile64::end), length);
  EXPECT_EQ(ReadAt(reader, k4GiB - 3, 6), std::string("\0ABCD\0", 6));
  const std::string big = ReadAt(reader, k4GiB - 9000, 10000);
  EXPECT_EQ(big.size(), 9100u);
  EXPECT_EQ(big.substr(8998, 4), "ABCD");
  EXPECT_TRUE(reader.IsEOF());
}

// ---- Writing, reopening, refused operations ------------------------------

TEST_F(ReaderTest, WriteGoesToTheLogicalPositionAndIsSeenByLaterReads) {
  CFile64Ex reader;
  OpenPatternFile(reader, 10000, CFile64::modeReadWrite);
  ReadAt(reader, 0, 16); // cached
  ReadAt(reader, 9995, 16);
  ASSERT_TRUE(reader.IsEOF());
  reader.Seek(4, CFile64::begin);
  reader.Write("WXYZ", 4);
  EXPECT_EQ(reader.GetPosition(), 8u);
  EXPECT_FALSE(reader.IsEOF());
  EXPECT_EQ(ReadAt(reader, 0, 10),
            zt::Pattern(0, 4) + "WXYZ" + zt::Pattern(8, 2));
  reader.Seek(3, CFile64::begin);
  reader.Flush();
  EXPECT_EQ(reader.CFile64::GetPosition(), 3u) << "Flush places the handle";

  reader.SetLength(6);
  EXPECT_EQ(reader.GetPosition(), 0u);
  EXPECT_EQ(reader.GetLength(), 6u);
  EXPECT_EQ(ReadAt(reader, 0, 16), zt::Pattern(0, 4) + "WX");
}

TEST_F(ReaderTest, ReopenedReaderServesTheNewFileFromTheStart) {
  CFile64Ex reader;
  OpenPatternFile(reader, 10000);
  ReadAt(reader, 9995, 16);
  reader.Close();
  const std::string other = m_dir / "other.dbx";
  zt::WriteFile(other, "another folder");
  ASSERT_TRUE(reader.Open(other.c_str(), 0x8020));
  EXPECT_EQ(reader.GetPosition(), 0u);
  EXPECT_FALSE(reader.IsEOF());
  char bytes[7];
  EXPECT_EQ(reader.Read(bytes, 7), 7u);
  EXPECT_EQ(std::string(bytes, 7), "another");
}

TEST_F(ReaderTest, DuplicateAndLockingAreNotSupported) {
  CFile64Ex reader;
  OpenPatternFile(reader, 100);
  const std::function<void()> refused[] = {
      [&] { delete reader.Duplicate(); },
      [&] { reader.LockRange(0, 10); },
      [&] { reader.UnlockRange(0, 10); },
  };
  for (const auto &call : refused)
    EXPECT_TRUE(CatchRaised<CNotSupportedException>(call));
}

TEST_F(ReaderTest, FailedOpenFillsTheErrorRecordAndResetsTheReader) {
  CFile64Ex reader;
  OpenPatternFile(reader, 100);
  ReadAt(reader, 90, 16);
  const std::string missing = m_dir / "missing.mbx";
  CFileException error;
  EXPECT_FALSE(reader.Open(missing.c_str(), 0x8020, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_strFileName, missing.c_str());
  EXPECT_EQ(reader.GetPosition(), 0u);
  EXPECT_FALSE(reader.IsEOF());
}

} // namespace
