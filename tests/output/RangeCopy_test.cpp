// The copy of a byte range of the source: exactly the bytes asked for, zeros
// past the end of the source, the pieces it writes, where it leaves the
// source, and copies that run at the same time on two threads.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classlib/CFile.h"
#include "io/CFile64Ex.h"
#include "io/FileTestSupport.h"
#include "output/RangeCopier.h"
#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

// An output that keeps what it is given in memory, one entry per Write.
class MemoryFile : public CFile {
public:
  void Write(const void *buffer, UINT count) override {
    pieces.push_back(count);
    bytes.append(static_cast<const char *>(buffer), count);
  }
  std::vector<UINT> pieces;
  std::string bytes;
};

// A source file of `length` pattern bytes, open through the reader.
class Source {
  zt::TempDir m_dir; // outlives the reader that holds a file in it
  std::string m_path;

public:
  explicit Source(uint64_t length) : m_path(m_dir / "source.dbx") {
    zt::WriteFile(m_path, zt::Pattern(0, length));
    EXPECT_TRUE(reader.Open(m_path.c_str(), 0x8020));
  }
  CFile64Ex reader;
};

struct CopyCase {
  const char *name;
  uint32_t sourceLength, start, count;
  std::vector<UINT> pieces;
};

void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }

class CopyRangeCase : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyRangeCase, WritesExactlyTheCountWithZerosPastTheEnd) {
  const CopyCase &c = GetParam();
  Source source(c.sourceLength);
  source.reader.Seek(c.start, CFile64::begin);
  MemoryFile output;
  CopyRange(source.reader, output, c.count);

  uint32_t available = c.start < c.sourceLength ? c.sourceLength - c.start : 0;
  uint32_t delivered = c.count < available ? c.count : available;
  EXPECT_EQ(output.bytes, zt::Pattern(c.start, delivered) +
                              std::string(c.count - delivered, '\0'));
  EXPECT_EQ(output.pieces, c.pieces);
  EXPECT_EQ(source.reader.GetPosition(), uint64_t(c.start) + delivered);
}

std::vector<UINT> Pieces(std::initializer_list<std::pair<UINT, int>> runs) {
  std::vector<UINT> pieces;
  for (const auto &run : runs)
    pieces.insert(pieces.end(), static_cast<size_t>(run.second), run.first);
  return pieces;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CopyRangeCase,
    ::testing::Values(
        CopyCase{"CountZero", 9000, 123, 0, {}},
        CopyCase{"InsideTheSource", 20000, 100, 9000, {4096, 4096, 808}},
        CopyCase{"OnePiece", 9000, 0, 4096, {4096}},
        CopyCase{"OneMoreThanAPiece", 9000, 7, 4097, {4096, 1}},
        CopyCase{"UpToTheEnd", 9000, 4000, 5000, {4096, 904}},
        CopyCase{"PastTheEnd", 6000, 5000, 5000,
                 Pieces({{1000, 1}, {512, 7}, {416, 1}})},
        CopyCase{"PastTheEndAfterWholePieces", 10192, 2000, 9000,
                 Pieces({{4096, 2}, {512, 1}, {296, 1}})},
        CopyCase{"FromTheEnd", 6000, 6000, 700, {512, 188}},
        CopyCase{"EmptySource", 0, 0, 1024, {512, 512}}),
    [](const ::testing::TestParamInfo<CopyCase> &testCase) {
      return std::string(testCase.param.name);
    });

TEST(WriteFill, WritesPiecesOfAt512) {
  struct Case {
    uint32_t count;
    std::vector<UINT> pieces;
  };
  for (const Case &c : std::vector<Case>{
           {0, {}}, {1, {1}}, {512, {512}}, {1300, {512, 512, 276}}}) {
    MemoryFile output;
    WriteFill(output, c.count, 0xAB);
    EXPECT_EQ(output.pieces, c.pieces) << c.count;
    EXPECT_EQ(output.bytes, std::string(c.count, '\xAB'));
  }
}

TEST(RangeCopier, BufferedModeWritesTheRangeInOnePiece) {
  Source source(6000);
  source.reader.Seek(5000, CFile64::begin);
  RangeCopier copier;
  copier.Start(TRUE, nullptr);
  EXPECT_EQ(copier.ReadPass(source.reader, 3000), 1000u);
  EXPECT_EQ(source.reader.GetPosition(), 6000u);
  MemoryFile output;
  copier.WritePass(output);
  EXPECT_EQ(output.pieces, std::vector<UINT>{3000});
  EXPECT_EQ(output.bytes, zt::Pattern(5000, 1000) + std::string(2000, '\0'));
  EXPECT_EQ(source.reader.GetPosition(), 6000u) << "the source is not touched";
}

TEST(RangeCopier, AFailedWriteRaisesTheOutputsFileException) {
  zt::TempDir dir;
  std::string path = dir / "QTX1.tmp";
  if (!zervo::platform::InjectDiskFull(path.c_str(), 4096 + 100))
    GTEST_SKIP() << "no fault seam on this platform";
  Source source(2000);
  CFile output;
  ASSERT_TRUE(output.Open(path.c_str(), 0x9011));
  auto raised = zt::CatchRaised<CFileException>(
      [&] { CopyRange(source.reader, output, 5000); });
  zervo::platform::ClearInjectedFaults();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->m_cause, CFileException::diskFull);
  EXPECT_EQ(raised->m_strFileName.str(), path);
}

// Each output holds its first piece until the other copy has read its own
// first piece too: copies that shared one scratch buffer would both write
// whichever piece was read last.
class RendezvousFile : public MemoryFile {
public:
  RendezvousFile(std::mutex &mutex, std::condition_variable &arrived,
                 int &waiting)
      : m_mutex(mutex), m_arrived(arrived), m_waiting(waiting) {}
  void Write(const void *buffer, UINT count) override {
    if (pieces.empty()) {
      std::unique_lock<std::mutex> lock(m_mutex);
      ++m_waiting;
      m_arrived.notify_all();
      m_arrived.wait_for(lock, std::chrono::seconds(10),
                         [&] { return m_waiting == 2; });
    }
    MemoryFile::Write(buffer, count);
  }

private:
  std::mutex &m_mutex;
  std::condition_variable &m_arrived;
  int &m_waiting;
};

TEST(CopyRange, CopiesOnTwoThreadsDoNotMixTheirBytes) {
  Source first(8192), second(8192);
  second.reader.Seek(100, CFile64::begin); // other bytes than the first's
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  RendezvousFile out1(mutex, arrived, waiting), out2(mutex, arrived, waiting);
  std::thread t1([&] { CopyRange(first.reader, out1, 6000); });
  std::thread t2([&] { CopyRange(second.reader, out2, 6000); });
  t1.join();
  t2.join();
  EXPECT_EQ(out1.bytes, zt::Pattern(0, 6000));
  EXPECT_EQ(out2.bytes, zt::Pattern(100, 6000));
}

} // namespace
