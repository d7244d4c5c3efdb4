// Linux body of the Win32 folder, copy and temporary-file calls, and of the
// file finder for exact names.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/Errors.h"
#include "platform/linux/FaultSeam.h"
#include "platform/linux/Handles.h"
#include "platform/linux/MemoryFiles.h"
#include "platform/linux/Paths.h"

namespace {

using namespace zervo::platform::linux_body;

constexpr DWORD kErrorBufferOverflow = 111; // ERROR_BUFFER_OVERFLOW

// A number that differs between calls, processes and runs (not secret).
uint64_t Scrambled() {
  static std::atomic<uint64_t> calls{0};
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // A child process may share the parent's value; the callers try the
  // next name when one is taken.
  static const uint64_t process = static_cast<uint64_t>(getpid());
  uint64_t x = calls.fetch_add(1) * 0x9E3779B97F4A7C15ull ^ process << 40 ^
               static_cast<uint64_t>(now.tv_sec) * 1000000007ull ^
               static_cast<uint64_t>(now.tv_nsec);
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The text into a caller's buffer as the Win32 string calls return it:
// its length when it fits with its terminator, else the size needed.
DWORD CopyOut(const std::string &text, DWORD size, LPSTR buffer) {
  if (buffer == nullptr || size <= text.size())
    return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

void CloseIfOpen(HANDLE h) {
  if (h != INVALID_HANDLE_VALUE)
    CloseHandle(h);
}

// The path calls that CopyFileA makes, on disk or in the memory folder.
void RemoveFile(const std::string &path) {
  std::string absolute;
  if (InMemoryFolder(path, absolute))
    DeleteMemoryFile(absolute);
  else
    unlink(path.c_str());
}

bool QueryPath(const std::string &path, FileFacts &facts) {
  std::string absolute;
  if (InMemoryFolder(path, absolute))
    return QueryMemoryPath(absolute, facts) == 0;
  return QueryFile(-1, path.c_str(), facts);
}

DWORD RenameFile(const std::string &from, const std::string &to) {
  std::string absolute, target;
  if (InMemoryFolder(from, absolute) && InMemoryFolder(to, target))
    return RenameMemoryFile(absolute, target);
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : PathError(errno, to);
}

} // namespace

// TMPDIR when it is set and not empty, else /tmp, made absolute, always
// with a trailing '/'.
DWORD GetTempPathA(DWORD size, LPSTR buffer) {
  const char *tmpdir = std::getenv("TMPDIR");
  std::string folder =
      AbsolutePath(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : "/tmp");
  if (folder.empty()) {
    SetLastErrorFromErrno();
    return 0;
  }
  if (folder.back() != '/')
    folder += '/';
  return CopyOut(folder, size, buffer);
}

// Names the file folder + up to three characters of the prefix + four
// upper-case hex digits + ".tmp", as Windows does. With `unique` 0 it
// creates the file, empty, readable and writable by its owner only, trying
// numbers from a varying start until one is free, and returns that number;
// otherwise it creates nothing and returns `unique`. A folder that is empty
// or missing is ERROR_DIRECTORY, as Windows answers. `name` must hold
// MAX_PATH characters; a longer name is ERROR_BUFFER_OVERFLOW.
UINT GetTempFileNameA(LPCSTR folder, LPCSTR prefix, UINT unique, LPSTR name) {
  if (folder == nullptr || name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string base = MapSeparators(folder);
  if (base.empty()) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  if (base.back() != '/')
    base += '/';
  for (int chars = 0; prefix != nullptr && *prefix != '\0' && chars < 3;
       ++chars) {
    if (zervo::platform::StartsDoubleByteCharacter(prefix))
      base += *prefix++;
    base += *prefix++;
  }
  const size_t length = base.size() + 8; // "XXXX.tmp"
  if (length + 1 > MAX_PATH) {
    SetLastError(kErrorBufferOverflow);
    return 0;
  }

  const unsigned start = static_cast<unsigned>(Scrambled() % 0xFFFF);
  for (unsigned attempt = 0; attempt < 0xFFFF; ++attempt) {
    const unsigned number =
        unique != 0 ? (unique & 0xFFFF) : (start + attempt) % 0xFFFF + 1;
    char candidate[MAX_PATH];
    std::snprintf(candidate, sizeof candidate, "%s%04X.tmp", base.c_str(),
                  number);
    if (!IsCreatableName(candidate)) {
      SetLastError(ERROR_INVALID_NAME);
      return 0;
    }
    if (unique != 0) {
      std::memcpy(name, candidate, length + 1);
      return unique;
    }
    std::string absolute;
    if (InMemoryFolder(candidate, absolute)) {
      bool existed = false;
      DWORD error = 0;
      if (OpenMemoryFile(absolute, CREATE_NEW, existed, error) != nullptr) {
        std::memcpy(name, candidate, length + 1);
        return number;
      }
      if (error == ERROR_FILE_EXISTS)
        continue;
      SetLastError(error == ERROR_PATH_NOT_FOUND ? ERROR_DIRECTORY : error);
      return 0;
    }
    const int fd = open(
        candidate, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0) {
      close(fd);
      std::memcpy(name, candidate, length + 1);
      return number;
    }
    if (errno != EEXIST) {
      const int error = errno;
      SetLastError(error == ENOENT || error == ENOTDIR
                       ? ERROR_DIRECTORY
                       : Win32ErrorFromErrno(error));
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

// Copies the bytes and the last-write time of `existing` to `target`. A
// copy that fails (a full disk, an unreadable source) leaves the target as
// it was and no partial file. With `failIfExists` the target is created
// exclusively under its own name (an existing one is ERROR_FILE_EXISTS) and
// removed again when the copy fails. Otherwise the copy is written to a
// hidden file beside the target and renamed over it when complete; an
// existing target must then be openable for writing with nobody else
// holding it, else the copy fails with ERROR_SHARING_VIOLATION (or
// ERROR_ACCESS_DENIED when it is read-only). The source is opened as
// Windows opens it (read, others may read). The new file has mode 0666
// less the umask.
BOOL CopyFileA(LPCSTR existing, LPCSTR target, BOOL failIfExists) {
  if (existing == nullptr || target == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  const std::string to = MapSeparators(target);
  HANDLE in =
      CreateFileA(existing, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE)
    return FALSE;
  HANDLE old = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  std::string written; // the file that a failed copy removes
  auto fail = [&](DWORD error) {
    CloseIfOpen(out);
    if (!written.empty())
      RemoveFile(written);
    CloseIfOpen(old);
    CloseHandle(in);
    return Fail(error);
  };

  if (!IsCreatableName(to))
    return fail(ERROR_INVALID_NAME);
  if (FaultsInjected()) {
    if (DWORD error = OpenFault(to))
      return fail(error);
  }
  const struct stat source = FileFromHandle(in)->opened;

  if (failIfExists) {
    out = CreateFileA(target, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE)
      return fail(GetLastError());
    written = to;
  } else {
    FileFacts st;
    if (QueryPath(to, st)) {
      if (st.isDirectory)
        return fail(ERROR_ACCESS_DENIED);
      old = CreateFileA(target, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (old == INVALID_HANDLE_VALUE)
        return fail(GetLastError());
    }
    const std::string folder = ParentOf(to);
    for (int attempt = 0; out == INVALID_HANDLE_VALUE; ++attempt) {
      char hidden[32];
      std::snprintf(
          hidden, sizeof hidden, "/.zervo-copy-%012llX",
          static_cast<unsigned long long>(Scrambled() & 0xFFFFFFFFFFFFull));
      written = folder + hidden;
      out = CreateFileA(written.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
      if (out == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        written.clear();
        if (error != ERROR_FILE_EXISTS || attempt == 16)
          return fail(error);
      }
    }
    FileFromHandle(out)->path = to; // the fault seams see the target's name
  }

  // A file: the bytes it held when it was opened (less, when it shrinks
  // meanwhile). Anything else: until a read delivers nothing. A memory
  // file is written in one piece.
  const bool fromMemory = FileFromHandle(in)->memory != nullptr;
  std::vector<char> buffer(fromMemory ? 0 : 64 * 1024);
  const bool sized = S_ISREG(source.st_mode);
  uint64_t left = sized ? static_cast<uint64_t>(source.st_size) : UINT64_MAX;
  if (fromMemory) {
    const std::vector<uint8_t> bytes =
        MemoryFileBytes(*FileFromHandle(in)->memory->file);
    DWORD put = 0;
    if (!bytes.empty() &&
        !WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                   nullptr))
      return fail(GetLastError());
    left = 0;
  }
  while (left != 0) {
    const DWORD want =
        static_cast<DWORD>(left < buffer.size() ? left : buffer.size());
    DWORD got = 0, put = 0;
    if (!ReadFile(in, buffer.data(), want, &got, nullptr))
      return fail(GetLastError());
    if (got == 0)
      break;
    if (!WriteFile(out, buffer.data(), got, &put, nullptr))
      return fail(GetLastError());
    if (sized && got < want)
      break;
    if (sized)
      left -= got;
  }
  if (FileHandle *copy = FileFromHandle(out); copy->memory) {
    FileFacts facts;
    QueryMemoryFile(*FileFromHandle(in)->memory->file, facts);
    SetMemoryLastWrite(*copy->memory->file, facts.lastWrite);
  } else {
    const struct timespec times[2] = {{0, UTIME_OMIT}, source.st_mtim};
    futimens(copy->fd, times);
  }
  CloseHandle(out);
  out = INVALID_HANDLE_VALUE;
  if (!failIfExists) {
    if (DWORD error = RenameFile(written, to))
      return fail(error);
  }
  written.clear();
  CloseIfOpen(old);
  CloseHandle(in);
  return TRUE;
}

// A folder is ERROR_ACCESS_DENIED, as on Windows. Neither share modes nor
// the read-only attribute stop a delete here.
BOOL DeleteFileA(LPCSTR name) {
  const std::string path = MapSeparators(name);
  if (path.empty())
    return Fail(ERROR_PATH_NOT_FOUND);
  std::string absolute;
  if (InMemoryFolder(path, absolute)) {
    if (DWORD error = DeleteMemoryFile(absolute))
      return Fail(error);
    return TRUE;
  }
  if (unlink(path.c_str()) != 0) {
    SetLastErrorForPath(path);
    return FALSE;
  }
  return TRUE;
}

BOOL CreateDirectoryA(LPCSTR name, LPSECURITY_ATTRIBUTES security) {
  const std::string path = MapSeparators(name);
  if (path.empty())
    return Fail(ERROR_PATH_NOT_FOUND);
  if (!IsCreatableName(path))
    return Fail(ERROR_INVALID_NAME);
  std::string absolute;
  if (InMemoryFolder(path, absolute)) {
    if (DWORD error = MakeMemoryFolder(absolute))
      return Fail(error);
    return TRUE;
  }
  if (mkdir(path.c_str(), 0777) != 0) {
    if (errno == EEXIST)
      return Fail(ERROR_ALREADY_EXISTS);
    SetLastErrorForPath(path);
    return FALSE;
  }
  return TRUE;
}

// A folder that holds anything is ERROR_DIR_NOT_EMPTY; a file is
// ERROR_DIRECTORY.
BOOL RemoveDirectoryA(LPCSTR name) {
  const std::string path = MapSeparators(name);
  if (path.empty())
    return Fail(ERROR_PATH_NOT_FOUND);
  std::string absolute;
  if (InMemoryFolder(path, absolute)) {
    if (DWORD error = RemoveMemoryFolder(absolute))
      return Fail(error);
    return TRUE;
  }
  if (rmdir(path.c_str()) != 0) {
    const int error = errno;
    struct stat st;
    if (error == ENOTEMPTY || error == EEXIST)
      return Fail(ERROR_DIR_NOT_EMPTY);
    if (error == ENOTDIR && stat(path.c_str(), &st) == 0 &&
        !S_ISDIR(st.st_mode))
      return Fail(ERROR_DIRECTORY);
    return Fail(PathError(error, path));
  }
  return TRUE;
}

// Exact names only: wildcards are taken as the characters they are. A name
// that ends in a separator finds nothing (ERROR_FILE_NOT_FOUND), as on
// Windows. Names compare as the Linux file system compares them, with
// regard to case.
HANDLE FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = MapSeparators(name);
  if (path.empty() || path.back() == '/') {
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FileFacts facts;
  std::string absolute;
  if (InMemoryFolder(path, absolute)) {
    if (DWORD error = QueryMemoryPath(absolute, facts)) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  } else if (!QueryFile(-1, path.c_str(), facts)) {
    SetLastErrorForPath(path);
    return INVALID_HANDLE_VALUE;
  }
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = facts.attributes;
  data->ftCreationTime = facts.creation;
  data->ftLastAccessTime = facts.lastAccess;
  data->ftLastWriteTime = facts.lastWrite;
  data->nFileSizeHigh =
      facts.isDirectory ? 0 : static_cast<DWORD>(facts.size >> 32);
  data->nFileSizeLow = facts.isDirectory ? 0 : static_cast<DWORD>(facts.size);
  const size_t slash = path.rfind('/');
  const std::string leaf =
      slash == std::string::npos ? path : path.substr(slash + 1);
  std::snprintf(data->cFileName, sizeof data->cFileName, "%s", leaf.c_str());
  return new FindHandle;
}

BOOL FindClose(HANDLE find) {
  HandleObject *object = HandleOfKind(find, kFindTag);
  if (object == nullptr)
    return Fail(ERROR_INVALID_HANDLE);
  auto *h = static_cast<FindHandle *>(object);
  h->tag = kClosedTag;
  delete h;
  return TRUE;
}
