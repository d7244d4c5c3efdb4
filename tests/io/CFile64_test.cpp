// The large-file handle: open flags and sharing, the error record of a
// failed open, the OS-error-to-cause table, 64-bit positions, status and
// names, and the closed state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <vector>

#include "io/CFile64.h"
#include "io/CFile64Ex.h"
#include "platform/win32.h"
#include "support/TestSupport.h"
#include "tests/io/FileTestSupport.h"

namespace {

using zt::CatchRaised;

// One past the largest 32-bit value. The tests place lengths, positions and lock ranges around it,
// so a value that lost its high 32 bits comes out visibly wrong.
constexpr uint64_t k4GiB = uint64_t{1} << 32;

// Writes `bytes` to a file called `name` inside `dir` and returns its path, so a test can create a
// file and open it in one expression.
std::string MakeFile(const zt::TempDir &dir, const std::string &name,
                     const std::string &bytes) {
  const std::string path = dir / name;
  zt::WriteFile(path, bytes);
  return path;
}

// ---- OS error codes to causes -------------------------------------------

struct CauseRow {
  // The CFileException cause that every code in osErrors must map to.
  int cause;
  std::vector<LONG> osErrors;
};

// The documented table, row by row.
const CauseRow kCauseTable[] = {
    {CFileException::none, {0}},
    {CFileException::fileNotFound, {2, 6, 18, 107}},
    {CFileException::badPath,
     {3,   15,  17,  34,  52,  53,  55,  67,  70,  85,
      111, 123, 124, 125, 144, 154, 161, 206, 208, 267}},
    {CFileException::tooManyOpenFiles, {4, 36, 68, 113}},
    {CFileException::accessDenied,
     {5, 12, 19, 29, 54, 58, 64, 65, 71, 80, 82, 86, 170, 183, 999}},
    {CFileException::invalidFile, {11, 26, 60, 66, 114, 182, 191, 193}},
    {CFileException::removeCurrentDir, {16, 145}},
    {CFileException::directoryFull, {62}},
    {CFileException::badSeek, {24, 25, 27, 30, 131, 132}},
    {CFileException::hardIO, {20, 21, 22, 23, 57, 59, 88, 117, 995, 996, 997}},
    {CFileException::sharingViolation, {32}},
    {CFileException::lockViolation, {33, 108, 167}},
    {CFileException::diskFull, {39, 112}},
    {CFileException::endOfFile, {38}},
    // Codes the table does not name are generic errors, neighbours of
    // listed codes included.
    {CFileException::genericException,
     {1,   7,   8,   9,   10,  13,  14,  31,  35,  37,  40,   61,   63, 87,
      106, 109, 110, 158, 168, 192, 194, 266, 268, 998, 1000, 1117, -1}},
};

// Checks each OS code of each row on its own and names the code in the failure message, so a
// single wrong mapping reports, for example, "OS error 183" rather than a whole row.
TEST(FileExceptionCause, EveryOsErrorMapsToItsCause) {
  for (const CauseRow &row : kCauseTable)
    for (LONG osError : row.osErrors)
      EXPECT_EQ(CFileException::OsErrorToException(osError), row.cause)
          << "OS error " << osError;
}

// A code of 0 means success and raises nothing. Any other code raises a CFileException whose cause
// comes from the same table (32 gives sharingViolation), and which keeps the raw code and the file
// name as passed.
TEST(FileExceptionCause, ThrowOsErrorRaisesNothingForZeroAndTheCauseOtherwise) {
  EXPECT_NO_THROW(CFileException::ThrowOsError(0, "a.dbx"));
  // CatchRaised returns null when nothing was raised, so the ASSERT_TRUE below stops the test
  // before e is dereferenced.
  auto e = CatchRaised<CFileException>(
      [] { CFileException::ThrowOsError(32, "a.dbx"); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->m_cause, CFileException::sharingViolation);
  EXPECT_EQ(e->m_lOsError, 32);
  EXPECT_EQ(e->m_strFileName, "a.dbx");
}

// ---- Open ----------------------------------------------------------------

TEST(CFile64Open, OpenOfMissingFileReportsNotFoundWithTheNameAsPassed) {
  zt::TempDir dir;
  // The "sub" directory must exist so that only the last name component is missing. The test then
  // expects OS code 2 and fileNotFound.
  std::filesystem::create_directory(dir / "sub");
  // The ".." would disappear from a qualified path.
  const std::string name = dir / "sub" + "/../missing.dbx";
  CFile64 file;
  CFileException error;
  // Passing &error makes Open fill that record on failure. The later call without a record is only
  // expected to return FALSE.
  EXPECT_FALSE(file.Open(name.c_str(), 0x8020, &error));
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, 2);
  // The error record keeps the name exactly as passed, ".." included, while GetFilePath below
  // gives the qualified form.
  EXPECT_EQ(error.m_strFileName, name.c_str());
  // A failed open leaves the object with no handle.
  EXPECT_EQ(file.GetHandle(), INVALID_HANDLE_VALUE);
  // The qualified path stays stored after the failure.
  const CString stored = file.GetFilePath();
  EXPECT_EQ(stored.Find(".."), -1) << stored.GetString();
  // The name is the text after the last separator, so it is the same whether taken from the passed
  // path or the qualified one.
  EXPECT_EQ(file.GetFileName(), "missing.dbx");
  // Without a record a failed open only returns FALSE.
  EXPECT_FALSE(file.Open(name.c_str(), CFile64::modeRead));
}

TEST(CFile64Open, StoresTheQualifiedPathAndOpensByTheNameAsPassed) {
  zt::TempDir dir;
  MakeFile(dir, "folder.dbx", "abc");
  std::filesystem::create_directory(dir / "sub");
  CFile64 file;
  // The open succeeds through "sub/..", so the passed name is what gets opened, while the stored
  // path is the qualified one checked next.
  ASSERT_TRUE(
      file.Open((dir / "sub" + "/../folder.dbx").c_str(), CFile64::modeRead));
  const CString path = file.GetFilePath();
  EXPECT_EQ(path.Find(".."), -1) << path.GetString();
  EXPECT_EQ(file.GetFileName(), "folder.dbx");
  const CString title = file.GetFileTitle();
  // Either form of the title is accepted: with or without the extension.
  EXPECT_TRUE(title == "folder.dbx" || title == "folder") << title.GetString();
  // The three bytes written by MakeFile.
  EXPECT_EQ(file.GetLength(), 3u);
}

// One row gives the flags, the file's content before the open (if any), whether the open must
// succeed, and the length expected after it.
struct CreationCase {
  UINT flags;
  const char *before; // null: no file
  bool opens;
  uint64_t lengthAfter;
};

TEST(CFile64Open, CreationFlagsChooseBetweenOpeningCreatingAndTruncating) {
  // modeCreate alone empties an existing file ("abc" becomes length 0). Adding modeNoTruncate
  // keeps its 3 bytes, or creates an empty file when none exists. modeRead on a missing file
  // fails.
  const CreationCase cases[] = {
      {CFile64::modeRead, nullptr, false, 0},
      {CFile64::modeRead | CFile64::typeBinary, "abc", true, 3},
      {CFile64::modeReadWrite | CFile64::modeCreate, "abc", true, 0},
      {CFile64::modeWrite | CFile64::modeCreate, nullptr, true, 0},
      {CFile64::modeReadWrite | CFile64::modeCreate | CFile64::modeNoTruncate,
       "abc", true, 3},
      {CFile64::modeWrite | CFile64::modeCreate | CFile64::modeNoTruncate,
       nullptr, true, 0},
      // modeNoTruncate alone does not create.
      {CFile64::modeWrite | CFile64::modeNoTruncate, nullptr, false, 0},
  };
  for (const CreationCase &c : cases) {
    // Tags every failure inside the loop with the row's flags in hex and whether the file existed
    // beforehand.
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags
                                    << (c.before ? " existing" : " missing"));
    // A fresh directory per row, so one row's file never carries into the next.
    zt::TempDir dir;
    const std::string path = dir / "f.bin";
    if (c.before)
      zt::WriteFile(path, c.before);
    CFile64 file;
    // Open returns a BOOL, so it is turned into a bool before being compared with the row's
    // expectation.
    EXPECT_EQ(file.Open(path.c_str(), c.flags) != FALSE, c.opens);
    // Length is only meaningful when the open succeeded.
    if (c.opens) {
      EXPECT_EQ(file.GetLength(), c.lengthAfter);
    }
  }
}

struct AccessCase {
  UINT flags;
  bool canRead;
  bool canWrite;
};

TEST(CFile64Open, AccessFlagsGrantReadingAndWriting) {
  // A refused read or write must raise CFileException with accessDenied rather than return
  // quietly. The 0x3 row expects both to be refused.
  const AccessCase cases[] = {
      {CFile64::modeRead, true, false},
      {CFile64::modeWrite, false, true},
      {CFile64::modeReadWrite, true, true},
      {0x3, false, false}, // no access rights
  };
  for (const AccessCase &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags);
    zt::TempDir dir;
    const std::string path = MakeFile(dir, "f.bin", "abcdef");
    CFile64 file;
    ASSERT_TRUE(file.Open(path.c_str(), c.flags));
    char buffer[4];
    auto readError = CatchRaised<CFileException>(
        [&] { EXPECT_EQ(file.Read(buffer, 4), c.canRead ? 4u : 0u); });
    // !readError is true when nothing was raised, which must happen exactly when reading is
    // allowed.
    EXPECT_EQ(!readError, c.canRead);
    if (readError) {
      EXPECT_EQ(readError->m_cause, CFileException::accessDenied);
    }
    auto writeError = CatchRaised<CFileException>([&] { file.Write("xy", 2); });
    EXPECT_EQ(!writeError, c.canWrite);
    if (writeError) {
      EXPECT_EQ(writeError->m_cause, CFileException::accessDenied);
      // The write error names the stored qualified path.
      EXPECT_EQ(writeError->m_strFileName, file.GetFilePath());
    }
  }
}

struct SharingCase {
  UINT holder;
  UINT opener;
  bool opens;
};

TEST(CFile64Open, ShareModesOfAnOpenHandleDecideWhetherASecondOpenSucceeds) {
  constexpr UINT kSource = 0x8020; // read, others may read but not write
  // For example, in the first row the holder already writes, while the opener forbids writers, so
  // the second open fails. A shareDenyRead holder refuses a second reader but lets a second writer
  // in.
  const SharingCase cases[] = {
      {CFile64::modeWrite | CFile64::shareDenyNone, kSource, false},
      {CFile64::modeRead | CFile64::shareDenyNone, kSource, true},
      {CFile64::modeRead | CFile64::shareDenyWrite, kSource, true},
      {CFile64::modeRead | CFile64::shareExclusive, kSource, false},
      {CFile64::modeRead | CFile64::shareCompat, kSource, false},
      {CFile64::modeRead | CFile64::shareDenyRead,
       CFile64::modeRead | CFile64::shareDenyNone, false},
      {CFile64::modeRead | CFile64::shareDenyRead,
       CFile64::modeWrite | CFile64::shareDenyNone, true},
      {CFile64::modeRead | CFile64::shareDenyWrite,
       CFile64::modeWrite | CFile64::shareDenyNone, false},
      {CFile64::modeReadWrite | CFile64::shareDenyNone,
       CFile64::modeReadWrite | CFile64::shareDenyNone, true},
      {CFile64::modeRead | 0x50, CFile64::modeRead | CFile64::shareDenyNone,
       false},
      {CFile64::modeRead | 0x70, CFile64::modeRead | CFile64::shareDenyNone,
       false},
  };
  // One file serves all rows. Each row's holder and second leave scope at the end of the
  // iteration, and the next row depends on their handles being gone.
  zt::TempDir dir;
  const std::string path = MakeFile(dir, "held.dbx", "abc");
  for (const SharingCase &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "holder 0x" << c.holder
                                    << " opener 0x" << c.opener);
    CFile64 holder;
    ASSERT_TRUE(holder.Open(path.c_str(), c.holder));
    CFile64 second;
    CFileException error;
    EXPECT_EQ(second.Open(path.c_str(), c.opener, &error) != FALSE, c.opens);
    if (!c.opens) {
      // Every refused row expects sharingViolation and OS code 32, the code the table maps to that
      // cause.
      EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
      EXPECT_EQ(error.m_lOsError, 32);
    }
  }
}

TEST(CFile64Open, OpenOnAnOpenObjectLetsGoOfTheHandleItHeld) {
  zt::TempDir dir;
  const std::string first = MakeFile(dir, "first.dbx", "1");
  const std::string second = MakeFile(dir, "second.dbx", "22");
  CFile64 file;
  ASSERT_TRUE(file.Open(first.c_str(), CFile64::modeRead));
  // Opening again on the same object replaces its handle. The exclusive open of first.dbx below
  // can only succeed if the earlier handle was closed.
  ASSERT_TRUE(file.Open(second.c_str(), CFile64::modeRead));
  // Length 2 shows the object now refers to second.dbx.
  EXPECT_EQ(file.GetLength(), 2u);
  CFile64 exclusive; // fails while the first handle is still open
  EXPECT_TRUE(exclusive.Open(first.c_str(),
                             CFile64::modeReadWrite | CFile64::shareExclusive));
}

// ---- Reading, writing, positions -----------------------------------------

TEST(CFile64Io, ReadsWhatWasWrittenAndReturnsZeroAtTheEnd) {
  zt::TempDir dir;
  const std::string path = dir / "f.bin";
  CFile64 file;
  ASSERT_TRUE(
      file.Open(path.c_str(), CFile64::modeCreate | CFile64::modeReadWrite));
  // A zero-length write is accepted and moves nothing. Only the 11-byte write brings the position
  // to 11.
  file.Write("", 0);
  file.Write("hello world", 11);
  EXPECT_EQ(file.GetPosition(), 11u);
  EXPECT_EQ(file.Seek(6, CFile64::begin), 6u);
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 0), 0u);
  // After position 6 of 11, five bytes remain, so a 16-byte read returns 5. The zeroed buffer
  // gives "world" its terminator.
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 5u);
  EXPECT_STREQ(buffer, "world");
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);
  // Seeking past the end is allowed; a read there returns 0.
  EXPECT_EQ(file.Seek(100, CFile64::begin), 100u);
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);
  // From the end at 11, -5 gives 6; then -2 from the current position gives 4.
  EXPECT_EQ(file.Seek(-5, CFile64::end), 6u);
  EXPECT_EQ(file.Seek(-2, CFile64::current), 4u);
}

TEST(CFile64Io, SeekBeforeTheStartRaisesBadSeek) {
  zt::TempDir dir;
  CFile64 file;
  ASSERT_TRUE(
      file.Open(MakeFile(dir, "f.bin", "abc").c_str(), CFile64::modeRead));
  auto e = CatchRaised<CFileException>([&] { file.Seek(-1, CFile64::begin); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->m_cause, CFileException::badSeek);
  // 131 is a code the table maps to badSeek.
  EXPECT_EQ(e->m_lOsError, 131);
}

TEST(CFile64Io, SetLengthTruncatesAndExtendsAndLeavesTheHandleAtTheEnd) {
  zt::TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", "abcdefgh");
  CFile64 file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile64::modeReadWrite));
  // Cuts the 8 bytes down to "abc". The write of "Z" then lands at offset 3, which shows the
  // handle was left at the new end.
  file.SetLength(3);
  EXPECT_EQ(file.GetLength(), 3u);
  file.Write("Z", 1);
  // Extending from 4 to 6 bytes fills with zeros and leaves the position at 6.
  file.SetLength(6);
  EXPECT_EQ(file.GetPosition(), 6u);
  file.Close();
  // Built with an explicit length because the expected bytes contain zeros.
  EXPECT_EQ(zt::ReadFile(path), std::string("abcZ\0\0", 6));
}

TEST(CFile64Io, PositionsAndLengthsAbove4GiBKeepTheirHighPart) {
  zt::TempDir dir;
  const std::string path = dir / "large.bin";
  // Low word 0xFFFFFFFF is a valid part of these values, not a failure.
  const uint64_t length = 2 * k4GiB - 1;
  // The marker "ABCD" occupies offsets 4 GiB - 2 through 4 GiB + 1, straddling the 32-bit
  // boundary.
  zt::MakeSparseFile(path, length, k4GiB - 2, "ABCD");
  CFile64 file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile64::modeReadWrite));
  // Repeated before each call, so that a position or length is never judged by an error code left
  // over from earlier.
  SetLastError(ERROR_ACCESS_DENIED); // a stale error must not count
  EXPECT_EQ(file.GetLength(), length);
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(file.Seek(static_cast<int64_t>(length), CFile64::begin), length);
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(file.GetPosition(), length);
  // Moving back 4 GiB + 2 from the end at 2 * 4 GiB - 1 lands at 4 GiB - 3, one byte before the
  // marker.
  EXPECT_EQ(file.Seek(-static_cast<int64_t>(k4GiB) - 2, CFile64::current),
            k4GiB - 3);
  char buffer[6] = {};
  // Six bytes from 4 GiB - 3: one zero byte, ABCD, one zero byte. This leaves the position at 4
  // GiB + 3.
  EXPECT_EQ(file.Read(buffer, 6), 6u);
  EXPECT_EQ(std::string(buffer, 6), std::string("\0ABCD\0", 6));
  EXPECT_EQ(file.GetPosition(), k4GiB + 3);
  EXPECT_EQ(file.Seek(0, CFile64::end), length);
}

TEST(CFile64Io, WriteThatRunsOutOfSpaceRaisesDiskFullWithThePath) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "needs the platform's fault seam (Linux only)";
  zt::TempDir dir;
  const std::string path = dir / "full.bin";
  // The fault is set up before the open and cleared straight after the write, before any assertion
  // can end the test and leave it active.
  ASSERT_TRUE(zervo::platform::InjectDiskFull(path.c_str(), 4));
  CFile64 file;
  ASSERT_TRUE(
      file.Open(path.c_str(), CFile64::modeCreate | CFile64::modeWrite));
  auto e = CatchRaised<CFileException>([&] { file.Write("123456", 6); });
  zervo::platform::ClearInjectedFaults();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->m_cause, CFileException::diskFull);
  EXPECT_EQ(e->m_strFileName, file.GetFilePath());
}

TEST(CFile64Io, LockedRangeRefusesOtherHandlesUntilUnlocked) {
  zt::TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", "abcdef");
  CFile64 holder, other;
  constexpr UINT kFlags = CFile64::modeReadWrite | CFile64::shareDenyNone;
  ASSERT_TRUE(holder.Open(path.c_str(), kFlags));
  ASSERT_TRUE(other.Open(path.c_str(), kFlags));
  // Ranges are 64-bit and may lie past the end of the file.
  holder.LockRange(k4GiB + 1, 10);
  // Two bytes from 4 GiB overlap the held range at 4 GiB + 1, so this raises lockViolation with OS
  // code 33.
  auto e = CatchRaised<CFileException>([&] { other.LockRange(k4GiB, 2); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->m_cause, CFileException::lockViolation);
  EXPECT_EQ(e->m_lOsError, 33);
  // Two bytes from 4 GiB - 1 end at 4 GiB, just before the held range.
  EXPECT_NO_THROW(other.LockRange(k4GiB - 1, 2)) << "below the locked range";
  holder.UnlockRange(k4GiB + 1, 10);
  // Once unlocked, the very same range can be locked by the other handle.
  EXPECT_NO_THROW(other.LockRange(k4GiB + 1, 10));
  // Unlocking a range that was never locked must raise; its cause is not checked.
  EXPECT_TRUE(CatchRaised<CFileException>([&] { holder.UnlockRange(0, 3); }))
      << "a range that is not locked";
}

TEST(CFile64Io, DuplicateSharesTheFilePointerAndHasNoPath) {
  zt::TempDir dir;
  CFile64 file;
  ASSERT_TRUE(
      file.Open(MakeFile(dir, "f.bin", "abcdef").c_str(), CFile64::modeRead));
  // Duplicate hands back a new object that the caller owns; the unique_ptr deletes it.
  std::unique_ptr<CFile64> copy(file.Duplicate());
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetFilePath(), "");
  copy->Seek(4, CFile64::begin);
  // Seeking the copy moved the original too, because both share one file pointer.
  EXPECT_EQ(file.GetPosition(), 4u);
  file.Close();
  char buffer[2];
  EXPECT_EQ(copy->Read(buffer, 2), 2u); // the copy's handle is its own
  EXPECT_EQ(std::string(buffer, 2), "ef");

  // The delete would only free a result returned without raising. The test expects Duplicate to
  // raise with ERROR_INVALID_HANDLE instead.
  auto e = CatchRaised<CFileException>([&] { delete file.Duplicate(); });
  ASSERT_TRUE(e); // a closed object has nothing to duplicate
  EXPECT_EQ(e->m_lOsError, ERROR_INVALID_HANDLE);
}

// ---- Closed state, status, names -----------------------------------------

TEST(CFile64Closed, CloseFlushAndAbortOfAClosedObjectDoNothing) {
  // A default-constructed object has no handle, and closing, flushing or aborting it must not
  // raise.
  CFile64 file;
  EXPECT_NO_THROW(file.Close());
  EXPECT_NO_THROW(file.Flush());
  EXPECT_NO_THROW(file.Abort());
  EXPECT_EQ(file.GetHandle(), INVALID_HANDLE_VALUE);
}

TEST(CFile64Closed, CloseAndAbortForgetThePathAndTheHandle) {
  zt::TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", "abc");
  // Runs the same checks once after Close and once after Abort.
  for (bool abort : {false, true}) {
    CFile64 file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile64::modeRead));
    abort ? file.Abort() : file.Close();
    EXPECT_EQ(file.GetHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(file.GetFilePath(), "");
    // The cause of the error is not checked, only that one is raised.
    auto e = CatchRaised<CFileException>([&] { file.GetLength(); });
    EXPECT_TRUE(e) << "a closed handle has no length";
  }
}

TEST(CFile64Closed, GetStatusOfAClosedObjectFillsOnlyThePath) {
  CFile64 file;
  CFile64Status status;
  // A closed object still reports success from GetStatus. Only the name is filled, while size,
  // modification time and attribute stay zero.
  ASSERT_TRUE(file.GetStatus(status));
  EXPECT_STREQ(status.m_szFullName, "");
  // Setting the path needs no existing file and leaves the object closed.
  file.SetFilePath("C:\\mail\\Inbox.dbx");
  ASSERT_TRUE(file.GetStatus(status));
  EXPECT_STREQ(status.m_szFullName, "C:\\mail\\Inbox.dbx");
  EXPECT_EQ(status.m_size, 0u);
  EXPECT_EQ(status.m_mtime, 0);
  EXPECT_EQ(status.m_attribute, 0);
}

TEST(CFile64Status, GetStatusOfAnOpenFileGivesSizeAndTimesSince1970) {
  zt::TempDir dir;
  const std::string path = MakeFile(dir, "f.bin", std::string(1234, 'x'));
  CFile64 file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile64::modeRead));
  CFile64Status status;
  ASSERT_TRUE(file.GetStatus(status));
  EXPECT_EQ(status.m_size, 1234u);
  EXPECT_EQ(file.GetFilePath(), status.m_szFullName);
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  // Each time must lie within 300 seconds of the current time since 1970, because the file was
  // written moments earlier.
  for (int64_t t : {status.m_ctime, status.m_mtime, status.m_atime})
    EXPECT_LE(std::llabs(t - now), 300) << "time " << t << ", now " << now;
}

struct NameCase {
  const char *path;
  const char *name;
};

TEST(CFile64Names, FileNameIsWhatFollowsTheLastSeparatorOrColon) {
  // A drive colon counts as a separator ("C:Drafts.dbx" gives "Drafts.dbx"). A trailing separator
  // or an empty path gives an empty name.
  const NameCase cases[] = {
      {"C:\\mail\\Inbox.dbx", "Inbox.dbx"},
      {"mail/Sent.mbx", "Sent.mbx"},
      {"C:Drafts.dbx", "Drafts.dbx"},
      {"Outbox.dbx", "Outbox.dbx"},
      {"C:\\mail\\", ""},
      {"", ""},
  };
  for (const NameCase &c : cases) {
    CFile64 file;
    file.SetFilePath(c.path);
    EXPECT_EQ(file.GetFileName(), c.name) << c.path;
  }
}

TEST(CFile64Names, FileNameStepsOverDoubleByteCharacters) {
  if (!zervo::platform::SelectCodePageForTest(932))
    GTEST_SKIP() << "the active code page cannot be chosen here";
  CFile64 file;
  // 0x83 0x5C is one character whose trail byte is a backslash.
  file.SetFilePath("C:\\mail\\\x83\x5C.dbx");
  const CString name = file.GetFileName();
  // The default code page is restored before the assertion, so a failing check cannot leave 932
  // selected.
  zervo::platform::SelectCodePageForTest(0);
  // A byte-by-byte scan would stop at the trail backslash and give ".dbx". Stepping over the lead
  // byte keeps the whole character in the name.
  EXPECT_EQ(name, "\x83\x5C.dbx");
}

TEST(CFile64Class, RunTimeClassRecordsNameTheClassesAndTheirBases) {
  CFile64 file;
  CFile64Ex reader;
  const CRuntimeClass *base = file.GetRuntimeClass();
  const CRuntimeClass *derived = reader.GetRuntimeClass();
  EXPECT_STREQ(base->m_lpszClassName, "CFile64");
  EXPECT_STREQ(derived->m_lpszClassName, "CFile64Ex");
  EXPECT_EQ(base->m_wSchema, 0xFFFFu);
  EXPECT_EQ(derived->m_wSchema, 0xFFFFu);
  // CFile64 derives from CObject and CFile64Ex from CFile64, so IsKindOf holds upward from the
  // derived class but not downward from the base.
  EXPECT_EQ(base->m_pBaseClass, RUNTIME_CLASS(CObject));
  EXPECT_EQ(derived->m_pBaseClass, RUNTIME_CLASS(CFile64));
  EXPECT_TRUE(reader.IsKindOf(RUNTIME_CLASS(CFile64)));
  EXPECT_FALSE(file.IsKindOf(RUNTIME_CLASS(CFile64Ex)));
}

} // namespace
