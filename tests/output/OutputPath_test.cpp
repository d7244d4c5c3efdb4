// The output path of a message: the subject made valid and unique in the
// output folder, the numbered name when the system cannot create a file by
// the subject, and the placing of the message file under that name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "io/PathNames.h"
#include "output/OutputNaming.h"
#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// How the engine spells a path in the output folder.
std::string OutputPath(const zt::TempDir &dir, const std::string &name) {
  return dir.path() + "\\" + name;
}

struct NamingCase {
  const char *name;
  std::string message;
  std::vector<std::string> existing; // a name ending in '\\' is a folder
  std::string expected;
};

void PrintTo(const NamingCase &c, std::ostream *os) { *os << c.name; }

class OutputName : public ::testing::TestWithParam<NamingCase> {};

// The subject comes from the message file, as the scanners take it; the
// output folder is given without and with its trailing backslash.
TEST_P(OutputName, FollowsTheSubjectAndTheFilesPresent) {
  const NamingCase &c = GetParam();
  for (const char *trailing : {"", "\\"}) {
    zt::TempDir dir;
    for (const std::string &name : c.existing) {
      if (name.back() == '\\')
        fs::create_directory(dir / name.substr(0, name.size() - 1));
      else
        zt::WriteFile(dir / name, "existing");
    }
    const std::vector<std::string> before = zt::ListFolder(dir.path());
    zt::TempDir work;
    std::string message = work / "QTX1.tmp";
    zt::WriteFile(message, c.message);

    OutputNaming naming;
    CString subject = naming.GetSubject(message.c_str(), 7);
    CString folder = CString(dir.path().c_str()) + trailing;
    EXPECT_EQ(naming.MakeOutputPath(folder, subject, 7).str(),
              OutputPath(dir, c.expected))
        << "folder \"" << folder.str() << '"';
    EXPECT_EQ(zt::ListFolder(dir.path()), before) << "nothing is created";
  }
}

const std::string kHello = "Subject: Hello\r\n\r\nbody\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputName,
    ::testing::Values(
        NamingCase{"Free", kHello, {}, "Hello.eml"},
        NamingCase{"Taken", kHello, {"Hello.eml"}, "Hello(1).eml"},
        NamingCase{"TakenTwice",
                   kHello,
                   {"Hello.eml", "Hello(1).eml"},
                   "Hello(2).eml"},
        NamingCase{"FirstGapIsTaken",
                   kHello,
                   {"Hello.eml", "Hello(2).eml"},
                   "Hello(1).eml"},
        NamingCase{
            "AFolderCountsAsTaken", kHello, {"Hello.eml\\"}, "Hello(1).eml"},
        NamingCase{
            "ForbiddenCharacters", "Subject: Re: a/b\r\n", {}, "Re_ a_b.eml"},
        NamingCase{"AllNineForbiddenCharacters",
                   "Subject: 1\\2/3:4*5?6\"7<8>9|0\r\n",
                   {},
                   "1_2_3_4_5_6_7_8_9_0.eml"},
        NamingCase{"EncodedWordKeepsItsText",
                   "Subject: =?utf-8?Q?caf=C3=A9?=\r\n",
                   {},
                   "=_utf-8_Q_caf=C3=A9_=.eml"},
        NamingCase{"BlankSubject", "Subject:    \r\n", {}, "Email 7.eml"},
        NamingCase{"NoSubjectNumberedNameTaken",
                   "From: a\r\n\r\nbody\r\n",
                   {"Email 7.eml"},
                   "Email 7(1).eml"},
        NamingCase{
            "SubjectWithACounter", "Subject: Hello(1)\r\n", {}, "Hello(1).eml"},
        NamingCase{"SubjectWithACounterTaken",
                   "Subject: Hello(1)\r\n",
                   {"Hello(1).eml"},
                   "Hello(1)(1).eml"},
        NamingCase{"SubjectTooLongForAName",
                   "Subject: " + std::string(300, 's') + "\r\n",
                   {},
                   "Email 7.eml"},
        NamingCase{
            "TabRefusedByTheSystem", "Subject: a\tb\r\n", {}, "Email 7.eml"},
        NamingCase{"DeviceName", "Subject: CON\r\n", {}, "Email 7.eml"},
        NamingCase{"DeviceNameWithExtensionAndBlanks",
                   "Subject: lpt1 .quarterly report\r\n",
                   {},
                   "Email 7.eml"},
        NamingCase{"DeviceNameFallbackTaken",
                   "Subject: aux\r\n",
                   {"Email 7.eml"},
                   "Email 7(1).eml"},
        NamingCase{
            "NotADeviceName", "Subject: Console\r\n", {}, "Console.eml"}),
    [](const ::testing::TestParamInfo<NamingCase> &testCase) {
      return std::string(testCase.param.name);
    });

TEST(OutputName, ACaseOnlyCollisionCountsWhereNamesIgnoreCase) {
  zt::TempDir dir;
  zt::WriteFile(dir / "hello.eml", "existing");
  if (!zt::FileExists(dir / "HELLO.EML"))
    GTEST_SKIP() << "file names are case-sensitive here";
  OutputNaming naming;
  EXPECT_EQ(naming.MakeOutputPath(dir.path().c_str(), "Hello", 7).str(),
            OutputPath(dir, "Hello(1).eml"));
}

TEST(OutputName, AMissingFolderGivesTheUntestedNumberedName) {
  zt::TempDir dir;
  std::string folder = dir / "missing";
  OutputNaming naming;
  EXPECT_EQ(naming.MakeOutputPath(folder.c_str(), "Hello", 7).str(),
            folder + "\\Email 7.eml");
  EXPECT_FALSE(zt::FileExists(folder));
}

TEST(CanCreateFile, ProbesWithoutLeavingAFile) {
  zt::TempDir dir;
  OutputNaming naming;
  EXPECT_TRUE(naming.CanCreateFile(OutputPath(dir, "Hello.eml").c_str()));
  EXPECT_TRUE(zt::ListFolder(dir.path()).empty());
}

// A file that the existence test did not see must survive the probe: the
// probe creates only a new file and deletes only what it created.
TEST(CanCreateFile, NeverEmptiesOrDeletesAFileThatIsThere) {
  zt::TempDir dir;
  zt::WriteFile(dir / "Hello.eml", "a message recovered earlier");
  OutputNaming naming;
  EXPECT_FALSE(naming.CanCreateFile(OutputPath(dir, "Hello.eml").c_str()));
  EXPECT_EQ(zt::ReadFile(dir / "Hello.eml"), "a message recovered earlier");
}

TEST(CanCreateFile, DoesNotFollowASymbolicLink) {
  zt::TempDir dir;
  std::error_code ec;
  fs::create_symlink(dir / "target.eml", dir / "link.eml", ec);
  if (ec)
    GTEST_SKIP() << "no symbolic links here: " << ec.message();
  OutputNaming naming;
  EXPECT_FALSE(naming.CanCreateFile(OutputPath(dir, "link.eml").c_str()));
  EXPECT_FALSE(zt::FileExists(dir / "target.eml"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.eml"));
}

TEST(CanCreateFile, RefusesDeviceNamesOnEveryBuild) {
  zt::TempDir dir;
  OutputNaming naming;
  for (const char *name :
       {"CON.eml", "nul.eml", "Com1.txt.eml", "LPT9 .eml", "prn", "aux.eml"}) {
    EXPECT_FALSE(naming.CanCreateFile(OutputPath(dir, name).c_str())) << name;
  }
  EXPECT_TRUE(zt::ListFolder(dir.path()).empty());
}

// A file that took the chosen name after it was chosen is kept, and the
// message goes to the next free name.
TEST(PlaceOutputFile, TakesTheNextNameWhenTheChosenOneWasTaken) {
  zt::TempDir dir, work;
  std::string temp = work / "QTX1.tmp";
  zt::WriteFile(temp, "Subject: Hello\r\n\r\nmessage");
  OutputNaming naming;
  CString folder(dir.path().c_str());
  CString path = naming.MakeOutputPath(folder, "Hello", 7);
  ASSERT_EQ(path.str(), OutputPath(dir, "Hello.eml"));
  zt::WriteFile(dir / "Hello.eml", "another process was quicker");

  EXPECT_TRUE(naming.PlaceOutputFile(temp.c_str(), folder, "Hello", 7, path));
  EXPECT_EQ(path.str(), OutputPath(dir, "Hello(1).eml"));
  EXPECT_EQ(zt::ReadFile(dir / "Hello.eml"), "another process was quicker");
  EXPECT_EQ(zt::ReadFile(dir / "Hello(1).eml"),
            "Subject: Hello\r\n\r\nmessage");
  EXPECT_TRUE(zt::FileExists(temp)) << "the caller deletes the temporary file";
}

TEST(PlaceOutputFile, CopiesToAFreeNameAtOnce) {
  zt::TempDir dir, work;
  std::string temp = work / "QTX1.tmp";
  zt::WriteFile(temp, "message");
  OutputNaming naming;
  CString folder(dir.path().c_str());
  CString path = naming.MakeOutputPath(folder, "Email 3", 3);
  EXPECT_TRUE(naming.PlaceOutputFile(temp.c_str(), folder, "Email 3", 3, path));
  EXPECT_EQ(zt::ListFolder(dir.path()),
            std::vector<std::string>{"Email 3.eml"});
}

TEST(PlaceOutputFile, FailsWhenTheFolderIsMissing) {
  zt::TempDir dir, work;
  std::string temp = work / "QTX1.tmp";
  zt::WriteFile(temp, "message");
  OutputNaming naming;
  CString folder((dir / "missing").c_str());
  CString path = naming.MakeOutputPath(folder, "Hello", 7);
  EXPECT_FALSE(naming.PlaceOutputFile(temp.c_str(), folder, "Hello", 7, path));
  EXPECT_FALSE(zt::FileExists(dir / "missing"));
}

} // namespace

namespace {

// One session names many messages of one subject, as a scan does, while
// other files appear in the folder between them: every name is the first
// free one by the naming rules, whatever the session remembers of its
// earlier searches.
TEST(OutputNameSeries, EveryMessageOfOneSubjectGetsTheFirstFreeName) {
  zt::TempDir dir;
  OutputNaming naming;
  const CString folder(dir.path().c_str());
  // After the message at index `at` has been placed, `appears` is made.
  const std::pair<int, const char *> appearing[] = {
      {1, "Same(3).eml"}, {3, "Same(5).eml"}, {3, "Same(7).eml"}};
  const char *const expected[] = {"Same.eml",    "Same(1).eml", "Same(2).eml",
                                  "Same(4).eml", "Same(6).eml", "Same(8).eml",
                                  "Same(9).eml"};
  for (int i = 0; i < 7; ++i) {
    const CString path = naming.MakeOutputPath(folder, "Same", uint32_t(i + 1));
    EXPECT_EQ(std::string(path.GetString()), OutputPath(dir, expected[i]))
        << "message " << i + 1;
    zt::WriteFile(dir / expected[i], "x");
    for (const auto &[at, name] : appearing)
      if (at == i)
        zt::WriteFile(dir / name, "someone else's");
  }
}

} // namespace
