// The Win32 folder, copy, temporary-file and find calls as the engine relies
// on them, run against real Win32 (under wine) and the Linux body alike.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

// Either slash counts, so the checks hold whichever separator the platform returns.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Text after the last slash or backslash, or the whole path when it has neither.
std::string LeafOf(const std::string &path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

TEST(Win32Folders, TempPathEndsWithASeparatorAndExists) {
  char path[MAX_PATH];
  const DWORD length = GetTempPathA(MAX_PATH, path);
  ASSERT_GT(length, 0u);
  ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
  EXPECT_TRUE(IsSeparator(path[length - 1])) << path;
  const DWORD attributes = GetFileAttributesA(path);
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // Given too small a buffer, GetTempPathA returns the size needed including the null, one more
  // than the length it returned before.
  EXPECT_EQ(GetTempPathA(1, path), length + 1);
}

TEST(Win32Folders, TempFileNamesAreNewEmptyAndDistinct) {
  zt::TempDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    char name[MAX_PATH];
    // A unique value of 0 asks the call to choose a number and create the file; only three letters
    // of the four-letter prefix appear in the name.
    const UINT number = GetTempFileNameA(dir.path().c_str(), "QTXY", 0, name);
    ASSERT_NE(number, 0u);
    // QTX, the number in hex, .tmp: four upper-case digits on Windows and
    // here; wine writes them without leading zeros and in lower case.
    const std::string leaf = LeafOf(name);
    // The leaf is 9 to 11 characters long: the three prefix letters, the hex digits and .tmp.
    ASSERT_GE(leaf.size(), 9u) << leaf;
    ASSERT_LE(leaf.size(), 11u) << leaf;
    EXPECT_EQ(leaf.substr(0, 3), "QTX") << leaf;
    // Lower-cased before comparing, so the extension may come in either case.
    std::string extension = leaf.substr(leaf.size() - 4);
    for (char &c : extension)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(extension, ".tmp") << leaf;
    // The digits lie between the three prefix letters and the four characters of .tmp.
    const std::string digits = leaf.substr(3, leaf.size() - 7);
    EXPECT_EQ(digits.find_first_not_of("0123456789ABCDEFabcdef"),
              std::string::npos)
        << leaf;
    // The hex digits must parse to the very number the call returned.
    EXPECT_EQ(std::stoul(digits, nullptr, 16), number) << leaf;
    // The call itself created each file, and created it empty.
    EXPECT_EQ(zt::ReadFile(name), "");
    names.insert(name);
  }
  // All 20 names differ, and all 20 files exist in the folder.
  EXPECT_EQ(names.size(), 20u);
  EXPECT_EQ(zt::ListFolder(dir.path()).size(), 20u);
}

TEST(Win32Folders, TempFileNameInMissingFolderIsADirectoryError) {
  zt::TempDir dir;
  char name[MAX_PATH];
  // Both a missing folder and an empty path make the call return 0 with ERROR_DIRECTORY.
  EXPECT_EQ(GetTempFileNameA((dir / "missing").c_str(), "QTX", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_EQ(GetTempFileNameA("", "QTX", 0, name), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST(Win32Folders, CopyReplacesTargetUnlessAskedNotTo) {
  zt::TempDir dir;
  zt::WriteFile(dir / "src", "new bytes");
  zt::WriteFile(dir / "dst.eml", "old");
  // TRUE means fail if the target exists; the target then keeps its old content.
  EXPECT_FALSE(
      CopyFileA((dir / "src").c_str(), (dir / "dst.eml").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_EQ(zt::ReadFile(dir / "dst.eml"), "old");
  // FALSE overwrites an existing target.
  EXPECT_TRUE(
      CopyFileA((dir / "src").c_str(), (dir / "dst.eml").c_str(), FALSE));
  EXPECT_EQ(zt::ReadFile(dir / "dst.eml"), "new bytes");
  EXPECT_TRUE(
      CopyFileA((dir / "src").c_str(), (dir / "new.eml").c_str(), TRUE));
  EXPECT_EQ(zt::ReadFile(dir / "new.eml"), "new bytes");
  // The folder holds exactly the source and the two targets, nothing left over from the copies.
  EXPECT_EQ(zt::ListFolder(dir.path()),
            (std::vector<std::string>{"dst.eml", "new.eml", "src"}));
}

TEST(Win32Folders, CopyReportsMissingSourceTargetFolderAndBadName) {
  zt::TempDir dir;
  zt::WriteFile(dir / "src", "x");
  EXPECT_FALSE(
      CopyFileA((dir / "none").c_str(), (dir / "a.eml").c_str(), FALSE));
  // The errors follow CreateFileA's: a missing source, a missing target folder, a refused target
  // name.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(CopyFileA((dir / "src").c_str(),
                         (dir / "none" + "/a.eml").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(
      CopyFileA((dir / "src").c_str(), (dir / "a\tb.eml").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));
  // None of the failed copies created a target.
  EXPECT_EQ(zt::ListFolder(dir.path()), std::vector<std::string>{"src"});
}

TEST(Win32Folders, CopyOntoAFileHeldExclusivelyIsASharingViolation) {
  zt::TempDir dir;
  zt::WriteFile(dir / "src", "new");
  zt::WriteFile(dir / "dst.eml", "old");
  // Share mode 0 denies every other open of the target, the copy's included.
  HANDLE h = CreateFileA((dir / "dst.eml").c_str(), GENERIC_READ, 0, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(
      CopyFileA((dir / "src").c_str(), (dir / "dst.eml").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(h);
  // The refused copy neither changed the target nor left another file behind.
  EXPECT_EQ(zt::ReadFile(dir / "dst.eml"), "old");
  EXPECT_EQ(zt::ListFolder(dir.path()),
            (std::vector<std::string>{"dst.eml", "src"}));
}

TEST(Win32Folders, DeleteReportsMissingFilesAndRefusesFolders) {
  zt::TempDir dir;
  zt::WriteFile(dir / "a", "x");
  EXPECT_TRUE(DeleteFileA((dir / "a").c_str()));
  EXPECT_FALSE(zt::FileExists(dir / "a"));
  // Deleting again reports the file as missing.
  EXPECT_FALSE(DeleteFileA((dir / "a").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(DeleteFileA((dir / "none" + "/a").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // DeleteFileA does not delete a folder; access is denied.
  EXPECT_FALSE(DeleteFileA(dir.path().c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Win32Folders, FoldersAreCreatedAndRemoved) {
  zt::TempDir dir;
  const std::string sub = dir / "sub";
  EXPECT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
  // Creating an existing folder fails with ERROR_ALREADY_EXISTS.
  EXPECT_FALSE(CreateDirectoryA(sub.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA((dir / "none" + "/sub").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // '*' is refused in a folder name, as the other wildcards are in file names.
  EXPECT_FALSE(CreateDirectoryA((dir / "a*b").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_NAME));

  zt::WriteFile(sub + "/a", "x");
  // A folder that is not empty cannot be removed until its file is deleted.
  EXPECT_FALSE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(DeleteFileA((sub + "/a").c_str()));
  EXPECT_TRUE(RemoveDirectoryA(sub.c_str()));
  EXPECT_EQ(GetFileAttributesA(sub.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(Win32Folders, FindFirstFileDescribesAnExactName) {
  zt::TempDir dir;
  zt::WriteFile(dir / "Hello.eml", "12345");
  WIN32_FIND_DATAA data;
  // An exact name without wildcards finds just that file.
  HANDLE find = FindFirstFileA((dir / "Hello.eml").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_STREQ(data.cFileName, "Hello.eml");
  EXPECT_EQ(data.nFileSizeLow, 5u);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(FindClose(find));

  // The folder's own path is found and flagged as a directory.
  find = FindFirstFileA(dir.path().c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  FindClose(find);

  // Parentheses are ordinary characters, so a missing name containing them still reports not
  // found.
  EXPECT_EQ(FindFirstFileA((dir / "Hello(1).eml").c_str(), &data),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA((dir / "none" + "/a.eml").c_str(), &data),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

} // namespace
