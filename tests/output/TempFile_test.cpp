// The temporary files of the messages: new, empty, uniquely named files in
// the system's temporary folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>

#include "io/PathNames.h"
#include "output/TempFile.h"
#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

// Sets an environment variable for the life of the object. putenv keeps the
// strings it is given, so they are kept for the life of the program.
class ScopedEnvironment {
public:
  ScopedEnvironment(const std::string &name, const std::string &value)
      : m_name(name) {
    const char *old = std::getenv(name.c_str());
    m_wasSet = old != nullptr;
    m_restore = Keep(name + "=" + (old ? old : ""));
    putenv(Keep(name + "=" + value));
  }
  ~ScopedEnvironment() {
    putenv(m_restore);
    // "NAME=" removes the variable on Windows, "NAME" with the C library of
    // Linux; each refuses or empties with the other form.
    if (!m_wasSet)
      putenv(Keep(m_name));
  }

private:
  static char *Keep(const std::string &text) {
    static auto *kept = new std::deque<std::string>;
    kept->push_back(text);
    return &kept->back()[0];
  }
  std::string m_name;
  bool m_wasSet;
  char *m_restore;
};

TEST(TempFile, EachCallCreatesANewEmptyQtxFileInTheTemporaryFolder) {
  CString folder = GetTempFolder();
  ASSERT_FALSE(folder.IsEmpty());
  CString first = CreateTempFile();
  CString second = CreateTempFile();
  ASSERT_FALSE(first.IsEmpty());
  ASSERT_FALSE(second.IsEmpty());
  EXPECT_NE(first.str(), second.str());
  for (const CString &path : {first, second}) {
    EXPECT_EQ(GetFileNamePart(path).Left(3).str(), "QTX") << path.str();
    EXPECT_EQ(path.Left(folder.GetLength()).str(), folder.str());
    EXPECT_TRUE(zt::FileExists(path.str())) << path.str();
    EXPECT_EQ(zt::ReadFile(path.str()), "");
  }
  EXPECT_TRUE(::DeleteFileA(first));
  EXPECT_TRUE(::DeleteFileA(second));
}

// The system reports a folder longer than the buffer by the size it would
// need, without writing the buffer: no folder is taken from it then.
TEST(TempFile, AFolderTooLongForTheBufferIsNoFolder) {
  zt::TempDir dir;
  const std::string tooLong = dir.path() + "/" + std::string(300, 't');
  {
    // Where the system looks first: TMPDIR on Linux, TMP on Windows.
    ScopedEnvironment tmpdir("TMPDIR", tooLong), tmp("TMP", tooLong);
    EXPECT_TRUE(GetTempFolder().IsEmpty());
    EXPECT_TRUE(CreateTempFile().IsEmpty());
  }
  EXPECT_FALSE(GetTempFolder().IsEmpty());
}

} // namespace
