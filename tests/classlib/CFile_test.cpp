// The class library's file class: open flags, the failures it reports by
// result and those it raises, and the file finder's existence test.
#include <gtest/gtest.h>

#include <string>

#include "classlib/CFile.h"
#include "classlib/CFileFind.h"
#include "classlib/CStdioFile.h"
#include "io/FileTestSupport.h"
#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

// What the scanners open their temporary files with: create, write only,
// shared with nobody, untranslated.
constexpr UINT kCreateExclusive = 0x9011;

TEST(CFile, CreateFlagsEmptyAnExistingFileAndShareWithNobody) {
  zt::TempDir dir;
  std::string path = dir / "temp.tmp";
  zt::WriteFile(path, "old contents that must go");
  CFile file;
  // The create flags empty the existing file, so its length reads 0 before anything is written.
  ASSERT_TRUE(file.Open(path.c_str(), kCreateExclusive));
  EXPECT_EQ(file.GetLength(), 0u);
  file.Write("new", 3);
  EXPECT_EQ(file.GetLength(), 3u);

  CFile other;
  CFileException error;
  // The first handle shares with nobody, so this open fails even though it asks for shareDenyNone
  // itself; the failure comes back as a result, with its cause in the error record.
  EXPECT_FALSE(
      other.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone, &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);

  file.Close();
  EXPECT_FALSE(file.IsOpen());
  // Once the file is closed, its three new bytes have replaced the old contents on disk.
  EXPECT_EQ(zt::ReadFile(path), "new");
}

TEST(CFile, CreateWithNoTruncateKeepsTheContents) {
  zt::TempDir dir;
  std::string path = dir / "kept.tmp";
  zt::WriteFile(path, "kept");
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate |
                                          CFile::modeNoTruncate |
                                          CFile::modeRead));
  char buffer[8] = {};
  // modeNoTruncate keeps the four existing bytes, so a read into the 8-byte buffer returns 4, and
  // the next read at the end returns 0 instead of raising.
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 4u);
  EXPECT_EQ(std::string(buffer, 4), "kept");
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0u);
}

TEST(CFile, AFailedOpenFillsTheErrorRecordAndRaisesNothing) {
  zt::TempDir dir;
  std::string path = dir / "missing.eml";
  CFile file;
  CFileException error;
  // Given an error record, a failed Open fills its cause, its system error code and the path it
  // tried, and returns false.
  EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead, &error));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
  EXPECT_EQ(error.m_lOsError, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(error.m_strFileName.str(), path);
  // Without an error record, the same failure is still only a false result.
  EXPECT_FALSE(file.Open(path.c_str(), CFile::modeRead));
}

TEST(CFile, AFailedWriteRaisesWithTheFilePath) {
  zt::TempDir dir;
  std::string path = dir / "full.tmp";
  // The test is skipped where the platform offers no way to inject a full disk.
  if (!zervo::platform::InjectDiskFull(dir.path().c_str(), 10))
    GTEST_SKIP() << "no fault seam on this platform";
  CFile file;
  ASSERT_TRUE(file.Open(path.c_str(), kCreateExclusive));
  // Unlike a failed Open, a failed Write raises a CFileException, which CatchRaised returns; it
  // carries diskFull and the file's path.
  auto raised = zt::CatchRaised<CFileException>(
      [&] { file.Write(std::string(100, 'x').data(), 100); });
  // The fault is cleared before the assertions, because a failing ASSERT returns at once and would
  // leave it injected.
  zervo::platform::ClearInjectedFaults();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->m_cause, CFileException::diskFull);
  EXPECT_EQ(raised->m_strFileName.str(), path);
}

TEST(CFile, CloseAndAbortLeaveAClosedObject) {
  zt::TempDir dir;
  std::string path = dir / "a.tmp";
  CFile file;
  // Close and Abort on an object that was never opened do nothing and raise nothing.
  file.Close(); // closed already: nothing happens
  file.Abort();
  ASSERT_TRUE(file.Open(path.c_str(), kCreateExclusive));
  file.Abort();
  EXPECT_FALSE(file.IsOpen());
  // Abort on an open file closes the handle and clears the stored path.
  EXPECT_TRUE(file.GetFilePath().IsEmpty());
  // Nothing holds the file any more.
  EXPECT_TRUE(::DeleteFileA(path.c_str()));
}

TEST(CFile, DestructorClosesTheHandle) {
  zt::TempDir dir;
  std::string path = dir / "a.tmp";
  {
    CFile file;
    ASSERT_TRUE(file.Open(path.c_str(), kCreateExclusive));
  }
  CFile again;
  // This exclusive open can succeed only if the destructor released the first handle, which shared
  // with nobody.
  EXPECT_TRUE(again.Open(path.c_str(), kCreateExclusive));
}

TEST(CFile, RunTimeClasses) {
  CStdioFile file;
  EXPECT_STREQ(file.GetRuntimeClass()->m_lpszClassName, "CStdioFile");
  // IsKindOf follows the runtime-class chain upward: a CStdioFile is a CFile and a CObject, but a
  // plain CFile is not a CStdioFile.
  EXPECT_TRUE(file.IsKindOf(RUNTIME_CLASS(CFile)));
  EXPECT_TRUE(file.IsKindOf(RUNTIME_CLASS(CObject)));
  CFile plain;
  EXPECT_STREQ(plain.GetRuntimeClass()->m_lpszClassName, "CFile");
  EXPECT_FALSE(plain.IsKindOf(RUNTIME_CLASS(CStdioFile)));
}

TEST(CFileFind, FindsFilesAndFoldersOfTheExactPath) {
  zt::TempDir dir;
  zt::WriteFile(dir / "Hello.eml", "x");
  CFileFind finder;
  // FindFile matches the exact path of a file or a folder; a similar name, a missing folder, an
  // empty string or a 400-character name all give false.
  EXPECT_TRUE(finder.FindFile((dir / "Hello.eml").c_str()));
  EXPECT_TRUE(finder.FindFile(dir.path().c_str()));
  EXPECT_FALSE(finder.FindFile((dir / "Hello(1).eml").c_str()));
  EXPECT_FALSE(finder.FindFile((dir / "Hello").c_str()));
  EXPECT_FALSE(finder.FindFile((dir / "missing/Hello.eml").c_str()));
  EXPECT_FALSE(finder.FindFile(""));
  EXPECT_FALSE(
      finder.FindFile((dir.path() + "\\" + std::string(400, 'n')).c_str()));
}

} // namespace
