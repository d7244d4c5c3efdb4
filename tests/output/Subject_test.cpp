// The subject that a message file yields: the value of the first line that
// holds the word "subject" with a colon after it, else "Email n".
#include <gtest/gtest.h>

#include <string>

#include "output/OutputNaming.h"
#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

// Each case names itself, gives the whole content of the message file, and gives the subject
// expected when GetSubject is called with the number 7.
struct SubjectCase {
  const char *name;
  std::string message;
  std::string subject;
};

// Lets gtest print only the case name in failure output instead of dumping the message bytes.
void PrintTo(const SubjectCase &c, std::ostream *os) { *os << c.name; }

class SubjectOfMessage : public ::testing::TestWithParam<SubjectCase> {};

// Every case passes the number 7, so the fallback for any case without a usable subject line is
// "Email 7".
TEST_P(SubjectOfMessage, IsTheValueOfTheFirstQualifyingLine) {
  zt::TempDir dir;
  std::string path = dir / "QTX1.tmp";
  zt::WriteFile(path, GetParam().message);
  OutputNaming naming;
  EXPECT_EQ(naming.GetSubject(path.c_str(), 7).str(), GetParam().subject);
  // The file is left as it was, and closed.
  EXPECT_EQ(zt::ReadFile(path), GetParam().message);
  EXPECT_TRUE(::DeleteFileA(path.c_str()));
}

// Worked cases: in "WordInsideALongerHeaderName" the word inside "X-Subject-Info" is followed by a
// colon on the same line, so "abc" wins over the later Subject line. In "BlankValueStillDecides"
// the first qualifying line has only blanks after the colon, and that gives "Email 7" rather than
// moving on to the next line. In "CtrlZEndsTheFile" the byte 0x1A stops the reading, so the
// Subject line after it is never seen.
INSTANTIATE_TEST_SUITE_P(
    Cases, SubjectOfMessage,
    ::testing::Values(
        SubjectCase{"ColonOfTheValueBelongsToIt",
                    "From: a\r\nSubject: Re: hello\r\n\r\nbody\r\n",
                    "Re: hello"},
        SubjectCase{"AnyCaseNoBlank", "SUBJECT:hello\r\n", "hello"},
        SubjectCase{"BlankBeforeTheColon", "subject : hello\r\n", "hello"},
        SubjectCase{"WordInsideALongerHeaderName",
                    "X-Subject-Info: abc\r\nSubject: real\r\n", "abc"},
        SubjectCase{"LineWithoutAColonIsSkipped",
                    "Subject hello\r\nSubject: real\r\n", "real"},
        SubjectCase{"WordAtTheEndOfALineIsSkipped",
                    "X-Note: no subject\r\nSubject: real\r\n", "real"},
        SubjectCase{"BlankValueStillDecides",
                    "Subject: \t  \r\nSubject: real\r\n", "Email 7"},
        SubjectCase{"NoSubjectLine", "From: a\r\nTo: b\r\n\r\nbody\r\n",
                    "Email 7"},
        SubjectCase{"EmptyFile", "", "Email 7"},
        SubjectCase{"FoldedHeaderGivesItsFirstLine",
                    "Subject: first part\r\n second part\r\n", "first part"},
        SubjectCase{"NulEndsTheLine", std::string("Subject: a\0b\r\n", 14),
                    "a"},
        SubjectCase{"BodyLineCounts",
                    "From: a\r\n\r\nThe subject was: budget\r\n", "budget"},
        SubjectCase{"EncodedWordIsNotDecoded",
                    "Subject: =?utf-8?Q?caf=C3=A9?=\r\n",
                    "=?utf-8?Q?caf=C3=A9?="},
        SubjectCase{"LoneCrStaysInTheValue", "Subject: a\rb\r\n", "a\rb"},
        SubjectCase{"LastLineWithoutLineEnd", "From: a\r\nSubject: last",
                    "last"},
        SubjectCase{"CtrlZEndsTheFile", "From: a\r\n\x1ASubject: hidden\r\n",
                    "Email 7"},
        SubjectCase{"LineLongerThanAPiece",
                    "X-Long: " + std::string(300, 'a') + " subject: deep\r\n",
                    "deep"}),
    [](const ::testing::TestParamInfo<SubjectCase> &testCase) {
      // Test names come from the case names, so each must be unique and a valid gtest identifier.
      return std::string(testCase.param.name);
    });

// 4294967295 is the largest 32-bit unsigned value, and it must appear in full in the name, not
// wrapped or signed.
TEST(SubjectOfMessage, MissingFileGivesTheNumberedName) {
  zt::TempDir dir;
  OutputNaming naming;
  EXPECT_EQ(naming.GetSubject((dir / "missing.tmp").c_str(), 4294967295u).str(),
            "Email 4294967295");
}

// The 9-byte first line puts the x's at offsets 9 to 5008, so the unreadable range 4096 to 4608
// lies inside them and the Subject line lies after it.
TEST(SubjectOfMessage, AReadErrorEndsTheSearchQuietly) {
  zt::TempDir dir;
  std::string path = dir / "QTX2.tmp";
  zt::WriteFile(path, "From: a\r\n" + std::string(5000, 'x') +
                          "\r\nSubject: after the bad sector\r\n");
  if (!zervo::platform::InjectUnreadableRange(path.c_str(), 4096, 4608))
    GTEST_SKIP() << "no fault seam on this platform";
  OutputNaming naming;
  CString subject;
  // The assignment sits inside the macro so that an exception from GetSubject is caught and
  // reported, not left to end the test.
  EXPECT_NO_THROW(subject = naming.GetSubject(path.c_str(), 7));
  // Cleared right after the call, so the fault covers only the search and not the delete below.
  zervo::platform::ClearInjectedFaults();
  EXPECT_EQ(subject.str(), "Email 7");
  EXPECT_TRUE(::DeleteFileA(path.c_str())) << "the file was closed";
}

} // namespace
