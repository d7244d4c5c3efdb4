// The path routines under the output naming: stems and extensions, the
// trailing backslash, file-name cleaning and device names, also with
// double-byte characters whose trail byte looks like ASCII.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/PathNames.h"
#include "platform/win32.h"

namespace {

TEST(PathNames, StemAndExtension) {
  struct Case {
    const char *path, *stem, *extension;
  };
  for (const Case &c : std::vector<Case>{
           {"C:\\Mail\\Inbox.mbx", "C:\\Mail\\Inbox", ".mbx"},
           {"C:\\Mail\\Inbox.MBX", "C:\\Mail\\Inbox", ".MBX"},
           {"C:\\My.Folders\\Inbox", "C:\\My.Folders\\Inbox", ""},
           {"a.b.c", "a.b", ".c"},
           {"name.", "name", "."},
           {"C:file", "C:file", ""},
           {"C:.x", "C:", ".x"},
           {"/home/u/in.box/mail.dbx", "/home/u/in.box/mail", ".dbx"},
           {"/home/u/in.box/mail", "/home/u/in", ".box/mail"},
           {"", "", ""},
       }) {
    EXPECT_EQ(GetFileStem(c.path).str(), c.stem) << c.path;
    EXPECT_EQ(GetFileExtension(c.path).str(), c.extension) << c.path;
  }
}

TEST(PathNames, TrailingBackslash) {
  struct Case {
    const char *folder, *expected;
  };
  for (const Case &c : std::vector<Case>{
           {"D:\\out", "D:\\out\\"},
           {"D:\\out\\", "D:\\out\\"},
           {"D:\\", "D:\\"},
           {"/tmp/out", "/tmp/out\\"},
           {"", "\\"},
       }) {
    EXPECT_EQ(EnsureTrailingBackslash(c.folder).str(), c.expected) << c.folder;
  }
}

TEST(PathNames, SanitizeReplacesOnlyTheNineCharacters) {
  EXPECT_EQ(SanitizeFileName("a\\b/c:d*e?f\"g<h>i|j").str(),
            "a_b_c_d_e_f_g_h_i_j");
  EXPECT_EQ(SanitizeFileName(" .Re: x\t. ").str(), " .Re_ x\t. ");
  std::string all;
  for (int c = 1; c < 256; ++c)
    all += static_cast<char>(c);
  std::string cleaned = SanitizeFileName(all.c_str()).str();
  ASSERT_EQ(cleaned.size(), all.size());
  EXPECT_EQ(cleaned.find_first_of("\\/:*?\"<>|"), std::string::npos);
}

TEST(PathNames, ReservedDeviceNames) {
  for (const char *name :
       {"CON", "con.eml", "Con  .eml", "PRN.txt.eml", "AUX", "nul.eml",
        "COM1.eml", "com9", "LPT1.eml", "lPt9.x", "NUL\t.eml"})
    EXPECT_TRUE(IsReservedDeviceName(name)) << name;
  for (const char *name :
       {"CONSOLE.eml", "COM0.eml", "LPT10", "COM.eml", "xCON.eml", " CON.eml",
        "Email 7.eml", "", "CO N.eml", "CON_.eml"})
    EXPECT_FALSE(IsReservedDeviceName(name)) << name;
}

TEST(PathNames, FileNamePart) {
  EXPECT_EQ(GetFileNamePart("D:\\out\\CON.eml").str(), "CON.eml");
  EXPECT_EQ(GetFileNamePart("/tmp/out\\nul.eml").str(), "nul.eml");
  EXPECT_EQ(GetFileNamePart("/tmp/a\\b/aux.eml").str(), "aux.eml");
  EXPECT_EQ(GetFileNamePart("C:prn.eml").str(), "prn.eml");
  EXPECT_EQ(GetFileNamePart("plain").str(), "plain");
}

class DoubleBytePaths : public ::testing::Test {
protected:
  void SetUp() override {
    if (!zervo::platform::SelectCodePageForTest(932))
      GTEST_SKIP() << "the active code page is the system's here";
  }
  void TearDown() override { zervo::platform::SelectCodePageForTest(0); }
};

// In code page 932, 0x95 0x5C is one character whose trail byte is the
// backslash's byte, and 0x83 0x7C one whose trail byte is the bar's.
const std::string kTrailBackslash = "\x95\x5C";
const std::string kTrailBar = "\x83\x7C";

TEST_F(DoubleBytePaths, ATrailByteIsNoTrailingBackslash) {
  std::string folder = "D:\\" + kTrailBackslash;
  EXPECT_EQ(EnsureTrailingBackslash(folder.c_str()).str(), folder + "\\");
  EXPECT_EQ(EnsureTrailingBackslash((folder + "\\").c_str()).str(),
            folder + "\\");
}

TEST_F(DoubleBytePaths, ATrailByteIsNoSeparator) {
  std::string path = "D:\\x.y" + kTrailBackslash + "z";
  EXPECT_EQ(GetFileExtension(path.c_str()).str(), ".y" + kTrailBackslash + "z");
  EXPECT_EQ(GetFileStem(path.c_str()).str(), "D:\\x");
  std::string name = kTrailBackslash + kTrailBar + "a|b";
  EXPECT_EQ(SanitizeFileName(name.c_str()).str(),
            kTrailBackslash + kTrailBar + "a_b");
  EXPECT_EQ(
      GetFileNamePart(("D:\\out\\" + kTrailBackslash + "CON").c_str()).str(),
      kTrailBackslash + "CON");
}

} // namespace

namespace {

// 0x81 is a lead byte, but no code page takes '/' (0x2F) or the end of the
// text as a trail byte: the lead byte is then a character of its own.
TEST_F(DoubleBytePaths, ALeadByteBeforeASlashIsACharacterOfItsOwn) {
  EXPECT_EQ(SanitizeFileName("\x81/evil").str(), "\x81_evil");
  EXPECT_EQ(SanitizeFileName("\x81:x\x81").str(), "\x81_x\x81");
  EXPECT_EQ(GetFileNamePart("D:\\out\\\x81/evil").str(), "evil");
}

TEST_F(DoubleBytePaths, AFolderEndingInALoneLeadByteGetsASlash) {
  EXPECT_EQ(EnsureTrailingBackslash("D:\\out\x81").str(), "D:\\out\x81/");
  // 0x81 0x81 is one character: its second 0x81 is a trail byte.
  EXPECT_EQ(EnsureTrailingBackslash("D:\\out\x81\x81").str(),
            "D:\\out\x81\x81\\");
  EXPECT_EQ(EnsureTrailingBackslash("D:\\out\x81\x81\x81").str(),
            "D:\\out\x81\x81\x81/");
}

} // namespace
