// The fault seams: unreadable ranges, a disk that fills up and refused
// opens, seen through the Win32 file calls. Skipped where the platform has
// no seams (Windows).
#include <gtest/gtest.h>

#include <string>

#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

using namespace zervo::platform;

// Each test gets a fresh folder. SetUp skips the test where there are no seams. TearDown clears
// every injected fault, even after a failed ASSERT, so faults never leak into later tests.
class FaultSeam : public ::testing::Test {
protected:
  void SetUp() override {
    if (!FaultSeamAvailable())
      GTEST_SKIP() << "no fault seams on this platform";
  }
  void TearDown() override { ClearInjectedFaults(); }

  zt::TempDir dir;
};

// Read sharing only; a failed open returns INVALID_HANDLE_VALUE, which the tests compare against.
HANDLE Open(const std::string &path, DWORD access, DWORD creation) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, creation,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Moving by 0 from FILE_CURRENT returns the low 32 bits of the position without changing it.
DWORD Position(HANDLE h) { return SetFilePointer(h, 0, nullptr, FILE_CURRENT); }

// The range is half-open, 1024 up to 1536: the reads of 0–512 and 512–1024 succeed, the read at
// 1024 fails with ERROR_CRC and 0 bytes, and a 1-byte read at 1535 fails while one at 1536
// succeeds.
TEST_F(FaultSeam, ReadOverlappingAnUnreadableRangeFailsAndLeavesThePosition) {
  const std::string path = dir / "a.dbx";
  zt::WriteFile(path, std::string(4096, 'x'));
  ASSERT_TRUE(InjectUnreadableRange(path.c_str(), 1024, 1536));
  HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  char buffer[512];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, buffer, 512, &got, nullptr));
  EXPECT_EQ(got, 512u);
  EXPECT_TRUE(ReadFile(h, buffer, 512, &got, nullptr)); // ends where it begins
  EXPECT_FALSE(ReadFile(h, buffer, 512, &got, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CRC));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Position(h), 1024u);
  SetFilePointer(h, 1535, nullptr, FILE_BEGIN);
  EXPECT_FALSE(ReadFile(h, buffer, 1, &got, nullptr));
  EXPECT_EQ(Position(h), 1535u);
  SetFilePointer(h, 1536, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(h, buffer, 512, &got, nullptr));
  EXPECT_EQ(got, 512u);
  // Once cleared, the same bytes read normally, so the seam only refuses reads and never damages
  // data.
  ClearInjectedFaults();
  SetFilePointer(h, 1024, nullptr, FILE_BEGIN);
  EXPECT_TRUE(ReadFile(h, buffer, 512, &got, nullptr));
  EXPECT_EQ(got, 512u);
  CloseHandle(h);
}

// With a budget of 100, the first 60 bytes fit, but a second 60 would reach 120 and is refused
// whole. The 1-byte write after that would reach 61, inside the budget, and is still refused.
TEST_F(FaultSeam, WritePastTheBudgetFailsWithDiskFullAndWritesNothing) {
  ASSERT_TRUE(InjectDiskFull(dir.path().c_str(), 100));
  HANDLE h = Open(dir / "a.eml", GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::string bytes(60, 'x');
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(h, bytes.data(), 60, &put, nullptr));
  EXPECT_FALSE(WriteFile(h, bytes.data(), 60, &put, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(put, 0u);
  EXPECT_FALSE(
      WriteFile(h, bytes.data(), 1, &put, nullptr)); // the disk stays full
  CloseHandle(h);
  EXPECT_EQ(zt::ReadFile(dir / "a.eml").size(), 60u);
}

// Both ways of copying: into a new name (fail-if-exists) and over a name.
TEST_F(FaultSeam, CopyOntoAFullDiskFailsAndLeavesNoPartialFile) {
  // The source lives in its own folder, so only the copies count against the budget and appear in
  // the listing.
  zt::TempDir source;
  zt::WriteFile(source / "msg.tmp", std::string(5000, 'm'));
  ASSERT_TRUE(InjectDiskFull(dir.path().c_str(), 1000));
  // The listing must be empty after each pass, so a failed copy removes whatever it created, and
  // the second pass starts from the same state as the first.
  for (BOOL failIfExists : {TRUE, FALSE}) {
    EXPECT_FALSE(CopyFileA((source / "msg.tmp").c_str(),
                           (dir / "a.eml").c_str(), failIfExists));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_TRUE(zt::ListFolder(dir.path()).empty());
  }
}

TEST_F(FaultSeam, CopyOfAnUnreadableSourceFailsWithTheReadError) {
  const std::string source = dir / "msg.tmp";
  zt::WriteFile(source, std::string(5000, 'm'));
  // A single unreadable byte at 4000, within the 5000-byte source.
  ASSERT_TRUE(InjectUnreadableRange(source.c_str(), 4000, 4001));
  for (BOOL failIfExists : {TRUE, FALSE}) {
    EXPECT_FALSE(
        CopyFileA(source.c_str(), (dir / "a.eml").c_str(), failIfExists));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CRC));
    EXPECT_EQ(zt::ListFolder(dir.path()), std::vector<std::string>{"msg.tmp"});
  }
}

// The fault is registered with backslashes but opened with forward slashes, so the seam matches a
// path whatever its separators; failing twice shows it is not used up by one open.
TEST_F(FaultSeam, InjectedOpenFailureHoldsUntilCleared) {
  const std::string path = dir / "a.dbx";
  zt::WriteFile(path, "x");
  std::string backslashed = path;
  for (char &c : backslashed)
    if (c == '/')
      c = '\\';
  ASSERT_TRUE(InjectOpenFailure(backslashed.c_str(), ERROR_SHARING_VIOLATION));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Open(path, GENERIC_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  ClearInjectedFaults();
  HANDLE h = Open(path, GENERIC_READ, OPEN_EXISTING);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

} // namespace
