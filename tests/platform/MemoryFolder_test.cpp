// The memory folder: one script of file and folder calls run in a folder on
// disk and in the memory folder must give the same results, errors and
// bytes. Skipped where the platform has no memory folder (Windows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/TestSupport.h"

namespace {

using namespace zervo::platform;

// Runs the script under `root` and returns its transcript: one line per
// call with its result and, for a failure, the last error.
std::vector<std::string> RunScript(const std::string &root) {
  std::vector<std::string> log;
  // The error number is recorded only on failure, so the last error left by successful calls never
  // enters the comparison.
  auto note = [&](const char *what, bool ok) {
    log.push_back(std::string(what) + (ok ? " ok" : " error ") +
                  (ok ? "" : std::to_string(GetLastError())));
  };
  // Names are relative to root. Read and write sharing lets a later open of the same file succeed
  // while another handle is still open.
  auto open = [&](const std::string &name, DWORD access, DWORD creation) {
    return CreateFileA((root + "/" + name).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const std::string sub = root + "/sub";
  // Making the folder twice and making one under a missing parent record the errors each backend
  // must match.
  note("mkdir", CreateDirectoryA(sub.c_str(), nullptr));
  note("mkdir again", CreateDirectoryA(sub.c_str(), nullptr));
  note("mkdir in missing", CreateDirectoryA((root + "/no/x").c_str(), nullptr));

  HANDLE a = open("sub/a", GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
  note("create a", a != INVALID_HANDLE_VALUE);
  DWORD put = 0, got = 0;
  note("write", WriteFile(a, "hello world", 11, &put, nullptr));
  log.push_back("put " + std::to_string(put));
  // The duplicate shares the file position with a: the seek to 6 on the twin makes the read on a
  // return "world", the 5 bytes from 6 to 10.
  HANDLE twin = INVALID_HANDLE_VALUE;
  note("duplicate", DuplicateHandle(GetCurrentProcess(), a, GetCurrentProcess(),
                                    &twin, 0, FALSE, DUPLICATE_SAME_ACCESS));
  log.push_back("seek " +
                std::to_string(SetFilePointer(twin, 6, nullptr, FILE_BEGIN)));
  char buffer[32] = {};
  note("read shared position", ReadFile(a, buffer, 32, &got, nullptr));
  log.push_back(std::string(buffer, got));
  SetFilePointer(a, 5, nullptr, FILE_BEGIN);
  note("truncate", SetEndOfFile(a));
  // high starts at 7 so that GetFileSize must overwrite it; after truncating at 5 the size is 5
  // and 0.
  DWORD high = 7;
  const DWORD low = GetFileSize(a, &high);
  log.push_back("size " + std::to_string(low) + " " + std::to_string(high));
  // Writing at 8 into a 5-byte file leaves a gap at 5 to 7; the read from 0 then returns 9 bytes,
  // and the memory folder must fill the gap with the same bytes as the disk.
  SetFilePointer(a, 8, nullptr, FILE_BEGIN);
  note("write past end", WriteFile(a, "!", 1, &put, nullptr));
  SetFilePointer(a, 0, nullptr, FILE_BEGIN);
  note("read gap", ReadFile(a, buffer, 32, &got, nullptr));
  log.push_back(std::to_string(got) + " " + std::string(buffer, got));
  CloseHandle(twin);
  CloseHandle(a);

  // The handles from these opens are not kept; only whether each open succeeded is recorded.
  note("create a again",
       open("sub/a", GENERIC_WRITE, CREATE_NEW) != INVALID_HANDLE_VALUE);
  note("open missing",
       open("sub/b", GENERIC_READ, OPEN_EXISTING) != INVALID_HANDLE_VALUE);
  note("open in missing",
       open("no/b", GENERIC_READ, OPEN_EXISTING) != INVALID_HANDLE_VALUE);
  note("open folder",
       open("sub", GENERIC_READ, OPEN_EXISTING) != INVALID_HANDLE_VALUE);
  // The last error is logged even on success, because CREATE_ALWAYS over an existing file sets
  // ERROR_ALREADY_EXISTS while it truncates the file to size 0.
  HANDLE always = open("sub/a", GENERIC_WRITE, CREATE_ALWAYS);
  log.push_back("create always " + std::to_string(GetLastError()));
  log.push_back("size " + std::to_string(GetFileSize(always, nullptr)));
  note("write again", WriteFile(always, "abc", 3, &put, nullptr));
  CloseHandle(always);

  // A copy with fail-if-exists succeeds onto a new name and fails onto an existing one; a copy
  // with FALSE replaces the file, and the read back gives "abc".
  note("copy", CopyFileA((sub + "/a").c_str(), (sub + "/c").c_str(), TRUE));
  note("copy onto",
       CopyFileA((sub + "/a").c_str(), (sub + "/c").c_str(), TRUE));
  note("copy over",
       CopyFileA((sub + "/a").c_str(), (sub + "/c").c_str(), FALSE));
  HANDLE c = open("sub/c", GENERIC_READ, OPEN_EXISTING);
  note("read copy", ReadFile(c, buffer, 32, &got, nullptr));
  log.push_back(std::string(buffer, got));
  CloseHandle(c);

  char temp[MAX_PATH] = {};
  // With 0 as the unique number, GetTempFileNameA picks the number itself and creates the file,
  // which the next check expects to exist.
  const UINT number = GetTempFileNameA(sub.c_str(), "zv", 0, temp);
  note("temp name", number != 0);
  note("temp exists", GetFileAttributesA(temp) != INVALID_FILE_ATTRIBUTES);
  note("temp in missing",
       GetTempFileNameA((root + "/no").c_str(), "zv", 0, temp) != 0);

  // The raw attribute numbers are compared, so both backends must set the same bits for a folder
  // and for a file.
  log.push_back("attributes " +
                std::to_string(GetFileAttributesA(sub.c_str())) + " " +
                std::to_string(GetFileAttributesA((sub + "/c").c_str())));
  note("attributes missing",
       GetFileAttributesA((sub + "/z").c_str()) != INVALID_FILE_ATTRIBUTES);
  WIN32_FIND_DATAA found = {};
  // A search for the exact path must report the name "c" and a size of 3.
  HANDLE find = FindFirstFileA((sub + "/c").c_str(), &found);
  note("find", find != INVALID_HANDLE_VALUE);
  log.push_back(std::string(found.cFileName) + " " +
                std::to_string(found.nFileSizeLow));
  FindClose(find);
  note("find missing",
       FindFirstFileA((sub + "/z").c_str(), &found) != INVALID_HANDLE_VALUE);

  // A folder that still holds files can be removed neither as a folder nor as a file. The deletes
  // then empty it, and the second delete and second rmdir fail. The script leaves root as it found
  // it, which the entry listing below relies on.
  note("rmdir full", RemoveDirectoryA(sub.c_str()));
  note("delete folder", DeleteFileA(sub.c_str()));
  note("delete a", DeleteFileA((sub + "/a").c_str()));
  note("delete a again", DeleteFileA((sub + "/a").c_str()));
  note("delete c", DeleteFileA((sub + "/c").c_str()));
  note("delete temp", DeleteFileA(temp));
  note("rmdir", RemoveDirectoryA(sub.c_str()));
  note("rmdir again", RemoveDirectoryA(sub.c_str()));
  return log;
}

TEST(MemoryFolder, BehavesAsAFolderOnDisk) {
  // Passing nullptr both probes for support and turns the memory folder off.
  if (!UseMemoryFolder(nullptr))
    GTEST_SKIP() << "no memory folder on this platform";
  zt::TempDir dir;
  const std::vector<std::string> onDisk = RunScript(dir.path());

  const std::string memory = dir / "memory";
  // The memory root's path lies inside the disk folder, but once the memory folder is off the path
  // must not exist, which shows that nothing was written to disk.
  ASSERT_TRUE(UseMemoryFolder(memory.c_str()));
  const std::vector<std::string> inMemory = RunScript(memory);
  std::vector<std::string> names;
  // The entries are listed while the memory folder is still on. The list must be empty because the
  // script deleted everything it made.
  ForEachMemoryEntry(
      memory.c_str(),
      [](const char *name, bool, uint64_t, void *context) {
        static_cast<std::vector<std::string> *>(context)->push_back(name);
      },
      &names);
  UseMemoryFolder(nullptr);

  EXPECT_EQ(inMemory, onDisk);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(GetFileAttributesA(memory.c_str()), INVALID_FILE_ATTRIBUTES)
      << "nothing reached the disk";
}

TEST(MemoryFolder, DiskFullSeamAppliesToMemoryFiles) {
  if (!UseMemoryFolder("/zervo-memory-test"))
    GTEST_SKIP() << "no memory folder on this platform";
  // With a budget of 4, "abcd" fits exactly and the single "e" after it is refused.
  ASSERT_TRUE(InjectDiskFull("/zervo-memory-test", 4));
  HANDLE h = CreateFileA("/zervo-memory-test/x", GENERIC_WRITE, 0, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(h, "abcd", 4, &put, nullptr));
  EXPECT_FALSE(WriteFile(h, "e", 1, &put, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  CloseHandle(h);
  // The fault is cleared and the memory folder turned off, so later tests work against the real
  // disk.
  ClearInjectedFaults();
  UseMemoryFolder(nullptr);
}

} // namespace
