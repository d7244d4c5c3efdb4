// Internal to the Linux body: what a HANDLE points to. A file handle holds
// the descriptor, the access and share mode it was opened with, and the path
// that the fault seams match; find handles and the process pseudo handle are
// told apart by a tag at the front of every object. Also what the file
// calls in Files.cpp, Locks.cpp and FileTimes.cpp share of a handle.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/linux/MemoryFiles.h"
#include "platform/win32.h"

namespace zervo::platform::linux_body {

enum HandleTag : uint32_t {
  kFileTag = 0x5A46494Cu, // "ZFIL"
  kFindTag = 0x5A46494Eu, // "ZFIN"
  kClosedTag = 0,
};

// The ranges that LockFile holds on one open file, shared by the handles
// that DuplicateHandle made from each other (they share the open file
// description and with it the locks).
struct LockedRanges {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, uint64_t>> ranges; // offset, count
};

// The front of every object that a HANDLE of this layer points to.
struct HandleObject {
  uint32_t tag;
};

// The object of a HANDLE with `tag`, or null when `handle` is none of that
// kind.
inline HandleObject *HandleOfKind(HANDLE handle, HandleTag tag) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
    return nullptr;
  auto *object = static_cast<HandleObject *>(handle);
  return object->tag == tag ? object : nullptr;
}

// Whether an access mask asks for reading, for writing.
inline bool HasRead(DWORD access) { return (access & GENERIC_READ) != 0; }
inline bool HasWrite(DWORD access) { return (access & GENERIC_WRITE) != 0; }

// The 64-bit value of the low and high words in which the file calls take
// offsets and counts and give file times.
inline uint64_t Join(DWORD low, DWORD high) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

struct FileHandle : HandleObject {
  FileHandle() : HandleObject{kFileTag} {}
  int fd = -1;
  // The descriptor that carries the share-mode and range locks: fd when
  // it is readable, else -1 (no share checks).
  int lockFd = -1;
  DWORD access = 0;
  DWORD share = 0;
  // What fstat told of the file when it was opened (before a truncation);
  // of a file that the open made, only that it is an empty file.
  struct stat opened = {};
  std::string path; // as given, separators mapped; matched by the fault seams
  std::shared_ptr<LockedRanges> locks = std::make_shared<LockedRanges>();
  // Set for a file of the memory folder (MemoryFiles.h): fd and lockFd are
  // then -1 and the transfers go to memory.
  std::shared_ptr<MemoryOpen> memory;
};

struct FindHandle : HandleObject {
  FindHandle() : HandleObject{kFindTag} {}
};

// What the file and folder calls tell of a file: its type, size, the three
// file times (creation is the birth time where the file system keeps one,
// else the last status change) and the attribute word Windows would give it.
struct FileFacts {
  bool isDirectory = false;
  uint64_t size = 0;
  FILETIME creation = {};
  FILETIME lastAccess = {};
  FILETIME lastWrite = {};
  DWORD attributes = 0;
};

// The facts of the file open on `fd` (path null) or named by `path`
// (following symbolic links); false with errno set when it cannot be found.
bool QueryFile(int fd, const char *path, FileFacts &facts);

// A time of the system's clock (since 1970-01-01 UTC) as a FILETIME; times
// before 1601 give 0.
FILETIME FileTimeOfUnix(int64_t seconds, int64_t nanoseconds);

// The attributes a file of mode `mode` shows: a folder, or a file with
// ARCHIVE (what a new file has on Windows) and READONLY when its owner
// cannot write it.
inline DWORD AttributesOfMode(mode_t mode) {
  if (S_ISDIR(mode))
    return FILE_ATTRIBUTE_DIRECTORY;
  return FILE_ATTRIBUTE_ARCHIVE |
         ((mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
}

// The length of the open file: its size, or for a block device (a disk, a
// partition, a loop device over an image) the device's own size in bytes,
// which fstat gives as 0. -1 with errno set when it cannot be had.
int64_t OpenFileLength(int fd);

// The file handle behind `handle`, or null with ERROR_INVALID_HANDLE set.
inline FileHandle *FileFromHandle(HANDLE handle) {
  HandleObject *object = HandleOfKind(handle, kFileTag);
  if (object == nullptr)
    SetLastError(ERROR_INVALID_HANDLE);
  return static_cast<FileHandle *>(object);
}

} // namespace zervo::platform::linux_body
