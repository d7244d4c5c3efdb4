// The Win32 file calls as the engine relies on them: error codes, share
// modes, 64-bit file pointers, duplicated handles, range locks, file times
// and the path calls. The same tests run against real Win32 (under wine)
// and against the Linux body.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "io/FilePointer.h"
#include "platform/win32.h"
#include "support/LoopDevice.h"
#include "support/TestSupport.h"

#if defined(__linux__)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

// Thin wrapper that passes no security attributes and no template handle, so each test states only
// the path, access, share mode and creation disposition; the default of OPEN_EXISTING makes a
// missing file fail instead of being created.
HANDLE Open(const std::string &path, DWORD access, DWORD share,
            DWORD creation = OPEN_EXISTING) {
  return CreateFileA(path.c_str(), access, share, nullptr, creation,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The error of an open that must fail, or 0 when it succeeded (the handle
// is closed again).
DWORD OpenError(const std::string &path, DWORD access, DWORD share,
                DWORD creation = OPEN_EXISTING) {
  HANDLE h = Open(path, access, share, creation);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return 0;
  }
  // GetLastError is read straight after the failed CreateFileA, before any other call can
  // overwrite it.
  return GetLastError();
}

// Passed as the share mode wherever a handle should let other readers and writers open the same
// file alongside it.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
const DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Reads up to count bytes at the handle's current position, which the read advances, then trims
// the buffer to the bytes actually read, so a read at end of file yields an empty string instead
// of a failure; a failed ReadFile is recorded by EXPECT_TRUE without stopping the test.
std::string Read(HANDLE h, DWORD count) {
  std::string bytes(count, '\0');
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, &bytes[0], count, &got, nullptr));
  bytes.resize(got);
  return bytes;
}

// Moving the pointer by zero from FILE_CURRENT reports where it is; because a high part is passed,
// the full 64-bit position comes back split in two. The high LONG is cast to DWORD before widening
// so a set top bit is not sign-extended, e.g. high 1 and low 0x40000000 give 0x140000000.
uint64_t Position(HANDLE h) {
  LONG high = 0;
  DWORD low = SetFilePointer(h, 0, &high, FILE_CURRENT);
  return (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
}

TEST(Win32Files, OpenOfMissingFileReportsFileNotFound) {
  zt::TempDir dir;
  EXPECT_EQ(OpenError(dir / "missing.dbx", GENERIC_READ, FILE_SHARE_READ),
            static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Win32Files, OpenInMissingFolderReportsPathNotFound) {
  zt::TempDir dir;
  // The no-folder part is never created and the leaf is appended as plain text, so the file's
  // parent folder itself is missing.
  const std::string path = dir / "no-folder" + "/missing.dbx";
  EXPECT_EQ(OpenError(path, GENERIC_READ, FILE_SHARE_READ),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Creating fails the same way, because CREATE_NEW does not make missing parent folders.
  EXPECT_EQ(OpenError(path, GENERIC_WRITE, 0, CREATE_NEW),
            static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Files, CreateNewOfExistingFileReportsFileExists) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a.eml", "x");
  EXPECT_EQ(OpenError(dir / "a.eml", GENERIC_WRITE, 0, CREATE_NEW),
            static_cast<DWORD>(ERROR_FILE_EXISTS));
}

TEST(Win32Files, CreateAlwaysEmptiesAnExistingFileAndSaysItExisted) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a.eml", "old content");
  HANDLE h = Open(dir / "a.eml", GENERIC_WRITE, 0, CREATE_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // CREATE_ALWAYS succeeds on an existing file yet leaves ERROR_ALREADY_EXISTS as the last error,
  // which is how a caller tells replacing from creating.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
  // The old content is gone: the existing file was truncated to zero length.
  EXPECT_EQ(zt::ReadFile(dir / "a.eml"), "");

  h = Open(dir / "b.eml", GENERIC_WRITE, 0, OPEN_ALWAYS);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS on a missing file creates it and leaves the last error at 0, the counterpart of
  // the replacing case above.
  EXPECT_EQ(GetLastError(), 0u);
  CloseHandle(h);
  EXPECT_TRUE(zt::FileExists(dir / "b.eml"));
}

TEST(Win32Files, OpenOfFolderIsAccessDenied) {
  zt::TempDir dir;
  // A folder cannot be opened as a file here, and the error is access denied rather than not
  // found.
  EXPECT_EQ(OpenError(dir.path(), GENERIC_READ, kShareAll),
            static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Win32Files, CreateRefusesNamesWithControlOrWildcardCharacters) {
  zt::TempDir dir;
  // Each name carries one character that is refused in file names: a tab, or one of ? | < >.
  for (const char *name : {"a\tb.eml", "what?.eml", "a|b.eml", "a<b>.eml"}) {
    EXPECT_EQ(OpenError(dir / name, GENERIC_WRITE, 0, CREATE_NEW),
              static_cast<DWORD>(ERROR_INVALID_NAME))
        << name;
    EXPECT_EQ(OpenError(dir / name, GENERIC_WRITE, 0, CREATE_ALWAYS),
              static_cast<DWORD>(ERROR_INVALID_NAME))
        << name;
  }
  // A trailing backslash makes the name end in a separator, which is refused as well.
  EXPECT_EQ(OpenError(dir / "sub" + "\\", GENERIC_WRITE, 0, CREATE_NEW),
            static_cast<DWORD>(ERROR_INVALID_NAME));
  // None of the refused creates may leave a file or folder behind.
  EXPECT_TRUE(zt::ListFolder(dir.path()).empty());
}

TEST(Win32Files, CreateOfANameLongerThanTheFileSystemTakesFails) {
  zt::TempDir dir;
  // A 300-character leaf is longer than one name component may be, so the create fails with
  // ERROR_FILENAME_EXCED_RANGE and nothing is made.
  EXPECT_EQ(OpenError(dir / (std::string(300, 's') + ".eml"), GENERIC_WRITE, 0,
                      CREATE_NEW),
            static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST(Win32Files, ReadAtEndOfFileSucceedsWithNothing) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a", "abc");
  HANDLE h = Open(dir / "a", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The first read returns all three bytes although it asks for 10; the second, at end of file,
  // returns TRUE with nothing read.
  EXPECT_EQ(Read(h, 10), "abc");
  EXPECT_EQ(Read(h, 10), "");
  CloseHandle(h);
}

TEST(Win32Files, ReadOrWriteWithoutThatAccessIsDenied) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a", "abc");
  char buffer[4];
  DWORD done = 7;
  HANDLE h = Open(dir / "a", GENERIC_READ, kShareAll);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The handle was opened read-only, so the write fails with access denied rather than being
  // dropped silently.
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);

  h = Open(dir / "a", GENERIC_WRITE, kShareAll);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Likewise a write-only handle refuses reads.
  EXPECT_FALSE(ReadFile(h, buffer, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
}

TEST(Win32Files, OpenThatDeniesWriteFailsWhileAWriterIsOpen) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a.dbx", "data");
  HANDLE writer = Open(dir / "a.dbx", GENERIC_WRITE, kShareAll);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  // A new reader that shares only reading would deny the write access already granted to the open
  // writer, so it is refused.
  EXPECT_EQ(OpenError(dir / "a.dbx", GENERIC_READ, FILE_SHARE_READ),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Sharing write as well lets the same read open through while the writer is still open.
  EXPECT_EQ(OpenError(dir / "a.dbx", GENERIC_READ, kShareAll), 0u);
  CloseHandle(writer);
  // Once the writer is closed the deny-write open succeeds.
  EXPECT_EQ(OpenError(dir / "a.dbx", GENERIC_READ, FILE_SHARE_READ), 0u);
}

TEST(Win32Files, WriteFailsToOpenWhileAReaderDeniesWrite) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a.dbx", "data");
  HANDLE reader = Open(dir / "a.dbx", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  // Two readers that each deny writing coexist, since neither asks for write access.
  EXPECT_EQ(OpenError(dir / "a.dbx", GENERIC_READ, FILE_SHARE_READ), 0u);
  // A writer is refused even though it shares everything, because the open reader denies write
  // access.
  EXPECT_EQ(OpenError(dir / "a.dbx", GENERIC_WRITE, kShareAll),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
}

TEST(Win32Files, ExclusiveHolderBlocksEveryOpenAndTruncation) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a.dbx", "data");
  // Write-only: the Linux body opens it for reading too, for its locks.
  HANDLE holder = Open(dir / "a.dbx", GENERIC_WRITE, 0);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  // Every kind of access is refused while the holder's share mode is 0, even for opens that share
  // everything themselves.
  for (DWORD access : {DWORD{GENERIC_READ}, DWORD{GENERIC_WRITE}, kReadWrite})
    EXPECT_EQ(OpenError(dir / "a.dbx", access, kShareAll),
              static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // CREATE_ALWAYS is refused too, and the read after closing shows it did not truncate the file
  // before failing.
  EXPECT_EQ(OpenError(dir / "a.dbx", GENERIC_WRITE, kShareAll, CREATE_ALWAYS),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(holder);
  EXPECT_EQ(zt::ReadFile(dir / "a.dbx"), "data");
}

TEST(Win32Files, OpenForWritingInAnotherProcessBlocksADenyWriteReader) {
#if defined(__linux__)
  zt::TempDir dir;
  const std::string path = dir / "a.dbx";
  zt::WriteFile(path, "data");
  // ready carries the child's open result to the parent; done keeps the child, and so its handle,
  // open until the parent has made its check.
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  // A second process is needed because the rule checked here holds across processes, not only
  // across handles of one process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child opens for writing with full sharing, so it blocks only opens that deny writing.
    HANDLE h = Open(path, GENERIC_WRITE, kShareAll);
    char c = h != INVALID_HANDLE_VALUE ? 'y' : 'n';
    (void)!write(ready[1], &c, 1);
    (void)!read(done[0], &c, 1);
    // _exit ends the child without running the test framework's teardown or flushing stdio buffers
    // it shares with the parent.
    _exit(0);
  }
  char c = 0;
  // Blocks until the child has reported, so the parent's open below runs only while the child's
  // handle is open.
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(c, 'y');
  EXPECT_EQ(OpenError(path, GENERIC_READ, FILE_SHARE_READ),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  (void)!write(done[1], &c, 1);
  // Waiting for the child to exit closes its handle; only after that must the deny-write open
  // succeed.
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(OpenError(path, GENERIC_READ, FILE_SHARE_READ), 0u);
  for (int fd : {ready[0], ready[1], done[0], done[1]})
    close(fd);
#else
  GTEST_SKIP() << "needs fork";
#endif
}

TEST(Win32Files, FilePointerMovesPast4GiBAndBack) {
  zt::TempDir dir;
  HANDLE h = Open(dir / "big", kReadWrite, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // High 1 and low 0x40000000 give 0x140000000, the 5 GiB position.
  LONG high = 1;
  EXPECT_EQ(SetFilePointer(h, 0x40000000, &high, FILE_BEGIN), 0x40000000u);
  // The upper 32 bits of the new position are written back through high.
  EXPECT_EQ(high, 1);
  ASSERT_TRUE(SetEndOfFile(h)); // sparse: 5 GiB of nothing
  DWORD sizeHigh = 0;
  // GetFileSize returns the low part and stores the high part, giving the same 5 GiB length.
  EXPECT_EQ(GetFileSize(h, &sizeHigh), 0x40000000u);
  EXPECT_EQ(sizeHigh, 1u);

  // Back by 5 GiB - 100 from the end: a negative 64-bit distance.
  const int64_t back = -(int64_t{5} << 30) + 100;
  // back is -5368709020, i.e. high -2 and low 0xC0000064; from the end at 0x140000000 that is
  // 0x140000000 - 0x200000000 + 0xC0000064 = 100.
  high = static_cast<LONG>(back >> 32);
  EXPECT_EQ(
      SetFilePointer(h, static_cast<LONG>(back & 0xFFFFFFFF), &high, FILE_END),
      100u);
  EXPECT_EQ(high, 0);

  // A low part of 0xFFFFFFFF is a position, told from a failure by the
  // last error.
  high = 0;
  // A nonzero last error is planted first, so the check below proves that SetFilePointer cleared
  // it on success.
  SetLastError(77);
  // Because a high part of 0 is passed, a low part of -1 is the position 0xFFFFFFFF, not a
  // negative distance.
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_BEGIN), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(Position(h), 0xFFFFFFFFull);
  CloseHandle(h);
}

TEST(Win32Files, NegativeSeekIsRefusedAndThePointerStays) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a", "abcdef");
  HANDLE h = Open(dir / "a", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // Without a high pointer the position must fit in 32 bits, and the return is the whole position.
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  // From position 3, a distance of -4 would reach -1, so the move is refused.
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_CURRENT),
            INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // Without a high part the low part is a signed distance.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN),
            INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // Neither refused move changed the pointer.
  EXPECT_EQ(Position(h), 3u);
  // From the end of the six-byte file, -2 lands at 4.
  EXPECT_EQ(SetFilePointer(h, -2, nullptr, FILE_END), 4u);
  CloseHandle(h);
}

TEST(Win32Files, FileSizeOfAllOnesLowPartClearsTheLastError) {
  zt::TempDir dir;
  HANDLE h = Open(dir / "big", kReadWrite, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LONG zero = 0;
  // 0xFFFFFFFF is the largest length whose high part is 0, so the file's low size part will equal
  // INVALID_FILE_SIZE.
  ASSERT_EQ(SetFilePointer(h, -1, &zero, FILE_BEGIN), 0xFFFFFFFFu);
  ASSERT_EQ(GetLastError(), 0u);
  // Extends the file to exactly that length.
  ASSERT_TRUE(SetEndOfFile(h));
  DWORD high = 9;
  SetLastError(77);
  // The all-ones low part is a real size here; only the cleared last error, against the planted
  // value, tells it from a failure.
  EXPECT_EQ(GetFileSize(h, &high), INVALID_FILE_SIZE);
  EXPECT_EQ(GetLastError(), 0u);
  // high was preset to 9 so the check shows the call wrote 0 into it.
  EXPECT_EQ(high, 0u);
  CloseHandle(h);
}

// A disk opened as a file has the device's length, from either call that
// asks it, and its last byte can be read.
TEST(Win32Files, BlockDeviceHasTheDevicesLength) {
  zt::TempDir dir;
  // 3 MiB of zeros with a marked last byte, so reading that byte proves the device's length and
  // position are right.
  std::string bytes(3 << 20, '\0');
  bytes.back() = 'z';
  zt::WriteFile(dir / "disk.raw", bytes);
  zt::LoopDevice device(dir / "disk.raw");
  // An empty device path means none could be attached here, and the test is skipped.
  if (device.path().empty())
    GTEST_SKIP() << "no loop device here";
  HANDLE h = Open(device.path(), GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  uint64_t length = 0;
  // QueryFileLength returns whether it got the length and stores it in its reference argument; it
  // must equal the backing file's size.
  EXPECT_TRUE(QueryFileLength(h, length));
  EXPECT_EQ(length, bytes.size());
  LONG high = -1; // the distance -1
  // High -1 and low -1 make the 64-bit distance -1, so from the end the pointer lands on the last
  // byte, 3145728 - 1 = 3145727.
  EXPECT_EQ(SetFilePointer(h, -1, &high, FILE_END), bytes.size() - 1);
  char last = 0;
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(h, &last, 1, &got, nullptr));
  EXPECT_EQ(last, 'z');
  CloseHandle(h);
}

TEST(Win32Files, DuplicatedHandleSharesThePosition) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a", "abcdef");
  HANDLE h = Open(dir / "a", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  HANDLE copy = nullptr;
  // Access 0 together with DUPLICATE_SAME_ACCESS gives the copy the same access as the original.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(),
                              &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  // The reads alternate between the two handles yet continue one sequence, so both handles share
  // one file position.
  EXPECT_EQ(Read(h, 2), "ab");
  EXPECT_EQ(Read(copy, 2), "cd");
  EXPECT_TRUE(CloseHandle(h));
  // Closing the original leaves the copy open, still reading on from position 4.
  EXPECT_EQ(Read(copy, 2), "ef");
  // The copy keeps the original's share mode.
  EXPECT_EQ(OpenError(dir / "a", GENERIC_WRITE, kShareAll),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(CloseHandle(copy));
}

TEST(Win32Files, LockedRangeRefusesAnotherHandlesOverlappingLock) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a", std::string(100, 'x'));
  HANDLE a = Open(dir / "a", kReadWrite, kShareAll);
  HANDLE b = Open(dir / "a", kReadWrite, kShareAll);
  ASSERT_NE(a, INVALID_HANDLE_VALUE);
  ASSERT_NE(b, INVALID_HANDLE_VALUE);
  // Locks bytes 10 to 19: offset 10 and length 10, both high parts 0.
  ASSERT_TRUE(LockFile(a, 10, 0, 10, 0));
  EXPECT_FALSE(LockFile(a, 12, 0, 2, 0)); // a handle's own locks count too
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  // Bytes 15 to 24 overlap a's 10 to 19.
  EXPECT_FALSE(LockFile(b, 15, 0, 10, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  // Bytes 20 to 29 touch a's range but do not overlap it.
  EXPECT_TRUE(LockFile(b, 20, 0, 10, 0));
  // Only the range as it was locked unlocks it. Windows says
  // ERROR_NOT_LOCKED, wine ERROR_LOCK_VIOLATION.
  EXPECT_FALSE(UnlockFile(a, 10, 0, 5, 0));
  EXPECT_TRUE(GetLastError() == static_cast<DWORD>(ERROR_NOT_LOCKED) ||
              GetLastError() == static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  // b cannot unlock a range that a holds, even given its exact bounds.
  EXPECT_FALSE(UnlockFile(b, 10, 0, 10, 0));
  EXPECT_TRUE(UnlockFile(a, 10, 0, 10, 0));
  // After a's unlock the range is free for b.
  EXPECT_TRUE(LockFile(b, 10, 0, 10, 0));
  // A range above 4 GiB.
  EXPECT_TRUE(LockFile(a, 0, 2, 100, 0));
  // 8 GiB + 50 lies inside a's range.
  EXPECT_FALSE(LockFile(b, 50, 2, 1, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  CloseHandle(a);
  EXPECT_TRUE(LockFile(b, 50, 2, 1, 0)); // a's locks went with it
  CloseHandle(b);
}

TEST(Win32Files, FileTimesConvertToCalendarTime) {
  FILETIME ft = {0, 0};
  SYSTEMTIME st = {};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 1601);
  EXPECT_EQ(st.wMonth, 1);
  EXPECT_EQ(st.wDay, 1);
  EXPECT_EQ(st.wDayOfWeek, 1); // Monday

  // 2000-02-29 12:34:56.789 UTC, a Tuesday: 951827696 s after 1970.
  const uint64_t ticks =
      116444736000000000ull + 951827696ull * 10000000 + 7890000;
  // The sum is the Unix epoch in 100 ns ticks, plus the seconds times 10^7, plus 7890000 ticks
  // (789 ms), split here into low and high 32 bits.
  ft = {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wYear, 2000);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 29);
  EXPECT_EQ(st.wDayOfWeek, 2);
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wMinute, 34);
  EXPECT_EQ(st.wSecond, 56);
  EXPECT_EQ(st.wMilliseconds, 789);

  FILETIME local = {};
  // Only success is checked, since the local value depends on the machine's time zone.
  EXPECT_TRUE(FileTimeToLocalFileTime(&ft, &local));
}

TEST(Win32Files, FileTimeOfANewFileIsNow) {
  zt::TempDir dir;
  HANDLE h = Open(dir / "a", GENERIC_WRITE, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME created = {}, accessed = {}, written = {};
  ASSERT_TRUE(GetFileTime(h, &created, &accessed, &written));
  CloseHandle(h);
  SYSTEMTIME st = {};
  ASSERT_TRUE(FileTimeToSystemTime(&written, &st));
  // Only a lower bound on the year is checked, so the test needs no exact clock.
  EXPECT_GE(st.wYear, 2024);
  // A nonzero high part shows the creation time was filled in rather than left zeroed.
  EXPECT_NE(created.dwHighDateTime, 0u);
}

TEST(Win32Files, AttributesTellFilesFoldersAndWhatIsMissing) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a", "x");
  // Other attribute bits may be set on the folder, so only the directory bit is compared.
  EXPECT_EQ(GetFileAttributesA(dir.path().c_str()) & FILE_ATTRIBUTE_DIRECTORY,
            static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  const DWORD file = GetFileAttributesA((dir / "a").c_str());
  ASSERT_NE(file, INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(file & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY), 0u);
  // As with CreateFileA, a missing leaf gives ERROR_FILE_NOT_FOUND and a missing parent folder
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributesA((dir / "b").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(GetFileAttributesA((dir / "c" + "/b").c_str()),
            INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST(Win32Files, DiskFreeSpaceGivesTheSectorSize) {
  zt::TempDir dir;
  const std::string &p = dir.path();
  // A path with a drive letter yields its root, the first three characters such as C:\; any other
  // path is taken to lie under /.
  const std::string root = p.size() > 2 && p[1] == ':' ? p.substr(0, 3) : "/";
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0,
        clusters = 0;
  ASSERT_TRUE(GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster,
                                &bytesPerSector, &freeClusters, &clusters));
  // The sector size must be a nonzero multiple of 512.
  EXPECT_GE(bytesPerSector, 512u);
  EXPECT_EQ(bytesPerSector % 512, 0u);
  EXPECT_GE(sectorsPerCluster, 1u);
}

TEST(Win32Files, FileTitleIsTheNameAfterTheLastSeparator) {
  char title[32];
  // The title is the text after the last separator, with the extension kept.
  EXPECT_EQ(GetFileTitleA("C:\\Mail\\Inbox.dbx", title, sizeof title), 0);
  EXPECT_STREQ(title, "Inbox.dbx");
  // A forward slash separates just as a backslash does.
  EXPECT_EQ(GetFileTitleA("mail/Inbox.dbx", title, sizeof title), 0);
  EXPECT_STREQ(title, "Inbox.dbx");
  // A buffer of 4 is too small for Inbox.dbx; the call then returns 10, the size needed including
  // the terminating null.
  EXPECT_EQ(GetFileTitleA("C:\\Mail\\Inbox.dbx", title, 4), 10);
  // A path that ends in a separator has no title, and a negative return marks the error.
  EXPECT_LT(GetFileTitleA("C:\\Mail\\", title, sizeof title), 0);
}

// The Linux body reads a lead byte before a byte that no code page takes
// as a trail byte (here '/' and ':') as a character of its own, as the
// engine does: the '/' separates, the ':' is refused in a created name.
TEST(Win32Files, ALeadByteBeforeASeparatorIsACharacterOfItsOwn) {
  // Where the code page cannot be selected the test is skipped.
  if (!zervo::platform::SelectCodePageForTest(932))
    GTEST_SKIP() << "the active code page is the system's here";
  char title[32];
  // The title is the text after the '/' that follows the lead byte.
  EXPECT_EQ(GetFileTitleA("C:\\Mail\\\x81/Inbox.dbx", title, sizeof title), 0);
  EXPECT_STREQ(title, "Inbox.dbx");
  zt::TempDir dir;
  // The ':' after the lead byte counts as a character of its own and is refused.
  EXPECT_EQ(OpenError(dir / "\x81:x.eml", GENERIC_WRITE, 0, CREATE_NEW),
            static_cast<DWORD>(ERROR_INVALID_NAME));
  // 0x95 0x5C is one character: its trail byte is no separator.
  EXPECT_EQ(GetFileTitleA("C:\\Mail\\\x95\x5C.dbx", title, sizeof title), 0);
  EXPECT_STREQ(title, "\x95\x5C.dbx");
  zervo::platform::SelectCodePageForTest(0);
  // The refused create left nothing in the folder.
  EXPECT_TRUE(zt::ListFolder(dir.path()).empty());
}

TEST(Win32Files, FullPathNameIsAbsolute) {
  char full[MAX_PATH];
  char *name = nullptr;
  // The relative path is resolved against the current folder and sub\.. cancels out, leaving
  // Inbox.dbx as the last component.
  const DWORD length =
      GetFullPathNameA("sub\\..\\Inbox.dbx", MAX_PATH, full, &name);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  // The returned length excludes the terminating null.
  EXPECT_EQ(std::strlen(full), length);
  ASSERT_NE(name, nullptr);
  // name points into full at the last path component.
  EXPECT_STREQ(name, "Inbox.dbx");
  // Absolute on either platform: a leading / or a drive letter.
  EXPECT_TRUE(full[0] == '/' || full[1] == ':') << full;
  EXPECT_EQ(std::string(full).find(".."), std::string::npos) << full;
  // With a buffer of only 3 the call returns the size needed including the null, one more than the
  // length above.
  EXPECT_EQ(GetFullPathNameA("Inbox.dbx", 3, full, nullptr), length + 1);
}

} // namespace
