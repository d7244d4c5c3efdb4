// Output names under the double-byte code pages, through the entry: a lead
// byte with no possible trail byte behind it is a character of its own, so
// a '/' after it is a separator that the subject cleaning replaces, and a
// folder ending in a lone lead byte keeps the files it is given. Nothing
// is written outside the output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/win32.h"
#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Everything under `folder`, as paths relative to it, sorted; links are
// listed and not followed.
std::vector<std::string> Tree(const std::string &folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry &entry :
       fs::recursive_directory_iterator(folder))
    names.push_back(entry.path().lexically_relative(folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs under one double-byte code page: selected for the test where the
// platform can (Linux), else only where it is the system's (Windows).
class DoubleByteOutput : public ::testing::TestWithParam<unsigned> {
protected:
  void SetUp() override {
    m_selected = zervo::platform::SelectCodePageForTest(GetParam());
    if (m_selected)
      return;
    if (GetACP() != GetParam())
      GTEST_SKIP() << "the code page is the system's here (" << GetACP()
                   << "), and a test cannot select " << GetParam();
  }
  void TearDown() override { zervo::platform::SelectCodePageForTest(0); }

  // A source of one MBX record whose subject is `subject`, beside the
  // output folder.
  std::string Source(const std::string &subject) {
    const std::string source = m_root / "folder.mbx";
    zt::WriteFile(source, zt::MbxFolder({zt::MailText(subject, 300)}));
    return source;
  }

  zt::TempDir m_root;
  bool m_selected = false;
};

// 0x81 is a lead byte in every one of the code pages; 0x2F ('/') is no
// trail byte in any, so the subject's '/' is replaced. A link named by the
// lone lead byte, to a folder outside, would otherwise take the file.
TEST_P(DoubleByteOutput, ASlashAfterALeadByteIsReplaced) {
  const std::string out = m_root / "out";
  const std::string outside = m_root / "outside";
  fs::create_directory(out);
  fs::create_directory(outside);
  std::error_code ec;
  fs::create_directory_symlink(outside, out + "/\x81", ec);
  const bool linked = !ec;

  zt::Recorder recorder;
  EXPECT_EQ(zt::Recover(Source("\x81/evil").c_str(), out.c_str(), &recorder),
            1);
  EXPECT_TRUE(Tree(outside).empty());
  std::vector<std::string> expected = {"\x81_evil.eml"};
  if (linked)
    expected.insert(expected.begin(), "\x81");
  EXPECT_EQ(Tree(out), expected);
}

// A backslash behind the folder's last byte would pair with it, and the
// file's name would continue the folder's name beside it.
TEST_P(DoubleByteOutput, AFolderEndingInALoneLeadByteKeepsItsFiles) {
  if (!m_selected)
    GTEST_SKIP() << "Windows converts an ANSI path with its own tables, which "
                    "take any byte after a lead byte into the character: a "
                    "folder ending in a lone lead byte cannot be named with "
                    "a separator behind it";
  const std::string out = m_root / "out\x81";
  fs::create_directory(out);
  const std::string source = Source("Hello");

  zt::Recorder recorder;
  EXPECT_EQ(zt::Recover(source.c_str(), out.c_str(), &recorder), 1);
  EXPECT_EQ(Tree(out), std::vector<std::string>{"Hello.eml"});
  EXPECT_EQ(
      Tree(m_root.path()),
      (std::vector<std::string>{"folder.mbx", "out\x81", "out\x81/Hello.eml"}));
}

// A lead byte before the trail byte 0x5C is one character (0x95 0x5C is
// U+8868 in code page 932), and the backslash's byte stays in the name.
TEST_P(DoubleByteOutput, ATrailBackslashStaysInTheName) {
  const std::string out = m_root / "out";
  fs::create_directory(out);
  zt::Recorder recorder;
  EXPECT_EQ(zt::Recover(Source("\x95\x5C").c_str(), out.c_str(), &recorder), 1);
  EXPECT_EQ(zt::ListFolder(out), std::vector<std::string>{"\x95\x5C.eml"});
}

INSTANTIATE_TEST_SUITE_P(CodePages, DoubleByteOutput,
                         ::testing::Values(932u, 936u, 949u, 950u));

} // namespace
