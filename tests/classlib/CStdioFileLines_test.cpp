// The lines that the text-file reader yields: text-mode translation, the end
// of input at 0x1A, and lines gathered in pieces of 128 bytes that end early
// at a NUL byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "classlib/CStdioFile.h"
#include "io/FileTestSupport.h"
#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

// Text mode brings the translation the cases below expect; shareDenyWrite lets others read the
// file but not write it.
constexpr UINT kTextRead =
    CFile::modeRead | CFile::shareDenyWrite | CFile::typeText;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

// Lines are collected until ReadString returns false; a file that cannot be opened counts as a
// failure and yields no lines.
std::vector<std::string> ReadLines(const std::string &path) {
  std::vector<std::string> lines;
  CStdioFile file;
  if (!file.Open(path.c_str(), kTextRead)) {
    ADD_FAILURE() << "cannot open " << path;
    return lines;
  }
  CString line;
  while (file.ReadString(line))
    lines.push_back(line.str());
  // The failing call that ends the loop must leave the line empty rather than keeping the last
  // line read.
  EXPECT_TRUE(line.IsEmpty()) << "the line after the last one is empty";
  file.Close();
  return lines;
}

struct LinesCase {
  const char *name;
  std::string bytes;
  std::vector<std::string> lines;
};

// gtest prints a failing case by its name instead of dumping its bytes.
void PrintTo(const LinesCase &c, std::ostream *os) { *os << c.name; }

class StdioFileLines : public ::testing::TestWithParam<LinesCase> {};

TEST_P(StdioFileLines, ReadsTheLinesOfTextMode) {
  zt::TempDir dir;
  std::string path = dir / "message.txt";
  zt::WriteFile(path, GetParam().bytes);
  // In text mode the first 0x1A ends the input, so bytes after it never appear, and a CR just
  // before it stays in the line.
  EXPECT_EQ(ReadLines(path), GetParam().lines);
}

// The read buffer holds 4096 bytes: a CR as its last byte is read before the
// byte that decides what it is.
const std::string kBufferFill = Repeat('a', 4095);

// A piece ends after 128 bytes or at a line end, and a NUL ends the line and drops the rest of its
// piece. With 10 x, a NUL and 200 y, the first piece is 10 x, the NUL and 117 y, so the line is 10
// x and the remaining 83 y form the next line. A line of 300 a is gathered from pieces of 128, 128
// and 44 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, StdioFileLines,
    ::testing::Values(
        LinesCase{"Empty", "", {}},
        LinesCase{"CrLfIsOneLineEnd", "a\r\nb\r\n", {"a", "b"}},
        LinesCase{"LastLineWithoutLf", "a\nb", {"a", "b"}},
        LinesCase{"EmptyLines", "\n\na\n\n", {"", "", "a", ""}},
        LinesCase{"LoneCrStays", "a\rb\r\n", {"a\rb"}},
        LinesCase{"CrAtTheEnd", "a\r", {"a\r"}},
        LinesCase{"CrCrLf", "a\r\r\n", {"a\r"}},
        LinesCase{"CrLfAcrossReadBuffers",
                  kBufferFill + "\r\nb\n",
                  {kBufferFill, "b"}},
        LinesCase{"LoneCrAtTheEndOfAReadBuffer",
                  kBufferFill + "\rb\n",
                  {kBufferFill + "\rb"}},
        LinesCase{"CtrlZEndsTheInput",
                  "a\nb\x1A"
                  "c\nd\n",
                  {"a", "b"}},
        LinesCase{"CtrlZFirst",
                  "\x1A"
                  "Subject: x\n",
                  {}},
        LinesCase{"CrBeforeCtrlZStays", "a\r\x1A\n", {"a\r"}},
        LinesCase{"CtrlZAfterAReadBuffer",
                  kBufferFill + "\r\x1A"
                                "b",
                  {kBufferFill + "\r"}},
        LinesCase{"NulEndsTheLineAndDropsTheRestOfThePiece",
                  std::string("Subject: a\0b\nnext\n", 18),
                  {"Subject: a", "next"}},
        LinesCase{"NulAtTheStart", std::string("\0abc\nx", 6), {"", "x"}},
        LinesCase{"BytesAfterTheNulPieceFormTheNextLine",
                  Repeat('x', 10) + std::string(1, '\0') + Repeat('y', 200) +
                      "\n",
                  {Repeat('x', 10), Repeat('y', 83)}},
        LinesCase{"NulInASecondPiece",
                  Repeat('a', 128) + "bb" + std::string(1, '\0') + "cc\nd\n",
                  {Repeat('a', 128) + "bb", "d"}},
        LinesCase{"LongLinesAreGatheredWhole",
                  Repeat('a', 300) + "\n" + Repeat('b', 128) + "\n" +
                      Repeat('c', 127) + "\r\n",
                  {Repeat('a', 300), Repeat('b', 128), Repeat('c', 127)}},
        LinesCase{"LastLineOfWholePieces",
                  "x\n" + Repeat('a', 256),
                  {"x", Repeat('a', 256)}}),
    [](const ::testing::TestParamInfo<LinesCase> &testCase) {
      // Each case's name becomes the test name, so names must be unique and made only of letters,
      // digits and underscores.
      return std::string(testCase.param.name);
    });

// Binary mode does no translation: lines still split at LF but keep their CR, 0x1A is an ordinary
// byte, and the last line needs no LF.
TEST(StdioFile, BinaryModeKeepsCrLfAndCtrlZ) {
  zt::TempDir dir;
  std::string path = dir / "message.txt";
  zt::WriteFile(path, "a\r\nb\x1A"
                      "c\n");
  CStdioFile file;
  ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeBinary));
  CString line;
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(line.str(), "a\r");
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(line.str(), "b\x1A"
                        "c");
  EXPECT_FALSE(file.ReadString(line));
}

TEST(StdioFile, ReadIsTranslatedLikeTheLines) {
  zt::TempDir dir;
  std::string path = dir / "message.txt";
  zt::WriteFile(path, "a\r\nb\rc\x1Az");
  CStdioFile file;
  ASSERT_TRUE(file.Open(path.c_str(), kTextRead));
  char buffer[16] = {};
  // The file holds eight bytes: CR LF becomes one LF, the lone CR stays, and 0x1A ends the input
  // before z, which leaves the five bytes a, LF, b, CR, c.
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 5u);
  EXPECT_EQ(std::string(buffer, 5), "a\nb\rc");
}

TEST(StdioFile, OthersMayReadButNotWriteWhileItIsOpen) {
  zt::TempDir dir;
  std::string path = dir / "message.txt";
  zt::WriteFile(path, "Subject: x\n");
  CStdioFile reader;
  ASSERT_TRUE(reader.Open(path.c_str(), kTextRead));

  CFile other;
  // The reader denies only writing, so another reader gets in, and a writer is refused with a
  // sharing violation.
  EXPECT_TRUE(other.Open(path.c_str(), CFile::modeRead | CFile::shareDenyNone));
  other.Close();
  CFileException error;
  EXPECT_FALSE(other.Open(path.c_str(), CFile::modeWrite | CFile::shareDenyNone,
                          &error));
  EXPECT_EQ(error.m_cause, CFileException::sharingViolation);
  EXPECT_EQ(error.m_lOsError, ERROR_SHARING_VIOLATION);
}

TEST(StdioFile, AReadErrorRaisesAFileException) {
  zt::TempDir dir;
  std::string path = dir / "message.txt";
  zt::WriteFile(path, Repeat('a', 5000) + "\n");
  // Bytes 4096 to 4608 are the second read buffer: the first 4096 a read fine, and the line of
  // 5000 needs the next read, which fails. The test is skipped where the platform offers no way to
  // inject the fault.
  if (!zervo::platform::InjectUnreadableRange(path.c_str(), 4096, 4608))
    GTEST_SKIP() << "no fault seam on this platform";
  CStdioFile file;
  ASSERT_TRUE(file.Open(path.c_str(), kTextRead));
  CString line;
  auto raised = zt::CatchRaised<CFileException>([&] { file.ReadString(line); });
  // The fault is cleared before the assertions, because a failing ASSERT would leave it injected.
  zervo::platform::ClearInjectedFaults();
  ASSERT_TRUE(raised);
  EXPECT_EQ(raised->m_cause, CFileException::hardIO);
}

TEST(StdioFile, CloseLetsTheObjectReadAnotherFile) {
  zt::TempDir dir;
  zt::WriteFile(dir / "one.txt", "first\r\nrest\n");
  zt::WriteFile(dir / "two.txt", "second\n");
  CStdioFile file;
  CString line;
  ASSERT_TRUE(file.Open((dir / "one.txt").c_str(), kTextRead));
  ASSERT_TRUE(file.ReadString(line));
  file.Close();
  // After Close the same object reads the second file from its start; nothing left over from the
  // first file's buffer, such as its line "rest", appears.
  ASSERT_TRUE(file.Open((dir / "two.txt").c_str(), kTextRead));
  ASSERT_TRUE(file.ReadString(line));
  EXPECT_EQ(line.str(), "second");
  EXPECT_FALSE(file.ReadString(line));
}

} // namespace
