// Linux body of the Win32 file calls: handles over file descriptors, share
// modes and range locks over open-file-description (OFD) locks, 64-bit file
// pointers, file times and attributes, with the error codes Windows gives.
//
// Share modes. Every handle that has read or write access holds shared OFD
// locks on up to four bytes far past any real data: "has read access", "has
// write access", "denies read", "denies write". An open first asks the
// kernel (F_OFD_GETLK) whether another open file holds a byte that its
// access or share mode conflicts with, then takes its own bytes, then asks
// again, so that two opens racing each other cannot both pass: at worst
// both fail with ERROR_SHARING_VIOLATION. Each ask is one question about
// all four bytes, and only when another open file holds any of them the
// bytes are looked at one by one; a file just created skips the first ask.
// OFD locks belong to the open file description, so they act between
// handles of one process as between processes, a duplicated handle shares
// them, and they go with the last descriptor of the open file. The locks
// need a readable descriptor, so a write-only handle is opened for reading
// and writing where it can be (its reads are refused all the same); one
// that cannot be (a file this user may write but not read, or anything but
// a regular file) takes part in no share check.
//
// Range locks (LockFile) are shared OFD locks too, taken after the same
// ask-take-ask steps, so they conflict with every other handle's lock but
// need no write access. They cover [0, kLockLimit) only; the share bytes
// lie above. As on Linux in general, they are advisory: reads and writes
// of other handles are not refused inside a locked range.
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/linux/Errors.h"
#include "platform/linux/FaultSeam.h"
#include "platform/linux/Handles.h"
#include "platform/linux/Paths.h"

namespace zervo::platform::linux_body {

namespace {

constexpr off_t kShareBase = INT64_MAX - 7;
// In this order, the bytes of the usual opens lie side by side and are
// taken with one call: a reader that denies writers (DeniesWrite, HasRead),
// an exclusive writer (HasWrite, DeniesRead, DeniesWrite).
enum ShareByte : off_t {
  kHasWrite = 0,
  kDeniesRead = 1,
  kDeniesWrite = 2,
  kHasRead = 3,
};
constexpr uint64_t kLockLimit = static_cast<uint64_t>(kShareBase);

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;

// Whether an open file other than the one of `fd` holds a lock on the range.
bool LockedByOther(int fd, off_t start, off_t length) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
    return false;
  return fl.l_type != F_UNLCK;
}

bool SetLock(int fd, short type, off_t start, off_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

bool HasRead(DWORD access) { return (access & GENERIC_READ) != 0; }
bool HasWrite(DWORD access) { return (access & GENERIC_WRITE) != 0; }

// Whether an open with `access` and `share` of the file that `lockFd`
// reads conflicts with another open file's share bytes.
bool ShareConflict(int lockFd, DWORD access, DWORD share) {
  if (lockFd < 0 || !LockedByOther(lockFd, kShareBase, 4))
    return false;
  return (HasRead(access) &&
          LockedByOther(lockFd, kShareBase + kDeniesRead, 1)) ||
         (HasWrite(access) &&
          LockedByOther(lockFd, kShareBase + kDeniesWrite, 1)) ||
         (!(share & FILE_SHARE_READ) &&
          LockedByOther(lockFd, kShareBase + kHasRead, 1)) ||
         (!(share & FILE_SHARE_WRITE) &&
          LockedByOther(lockFd, kShareBase + kHasWrite, 1));
}

// Takes the share bytes that describe a handle with `access` and `share`;
// false (holding none) when another handle's bytes conflict with them.
// `fresh`: the file was just created by this open, so nobody is likely to
// hold it and the first ask is left out (the second one still decides).
bool TakeShareLocks(int lockFd, DWORD access, DWORD share, bool fresh) {
  if (lockFd < 0 || (!HasRead(access) && !HasWrite(access)))
    return true;
  if (!fresh && ShareConflict(lockFd, access, share))
    return false;
  bool bytes[4];
  bytes[kHasWrite] = HasWrite(access);
  bytes[kDeniesRead] = (share & FILE_SHARE_READ) == 0;
  bytes[kDeniesWrite] = (share & FILE_SHARE_WRITE) == 0;
  bytes[kHasRead] = HasRead(access);
  // One lock call for each run of adjacent bytes.
  for (off_t i = 0; i < 4;) {
    if (!bytes[i]) {
      ++i;
      continue;
    }
    off_t end = i + 1;
    while (end < 4 && bytes[end])
      ++end;
    SetLock(lockFd, F_RDLCK, kShareBase + i, end - i);
    i = end;
  }
  if (!ShareConflict(lockFd, access, share))
    return true;
  SetLock(lockFd, F_UNLCK, kShareBase, 4);
  return false;
}

FILETIME FileTimeOfTicks(int64_t ticks) {
  const uint64_t value = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

FILETIME FileTimeOf(const struct statx_timestamp &t) {
  return FileTimeOfTicks(t.tv_sec * kTicksPerSecond + kUnixEpochTicks +
                         t.tv_nsec / 100);
}

uint64_t Join(DWORD low, DWORD high) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

void CloseFile(FileHandle *h) {
  close(h->fd);
  h->tag = kClosedTag;
  delete h;
}

// The checks that ReadFile and WriteFile share: `done` set to 0, then the
// file handle, which must have the access that `allowed` asks for (else
// ERROR_ACCESS_DENIED), and arguments it can take (no overlapped transfer,
// a buffer unless the count is 0: else ERROR_INVALID_PARAMETER). Null when
// the transfer cannot start, with the last error set.
FileHandle *TransferHandle(HANDLE file, bool (*allowed)(DWORD),
                           const void *buffer, DWORD count, LPDWORD done,
                           LPOVERLAPPED overlapped) {
  if (done != nullptr)
    *done = 0;
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return nullptr;
  if (!allowed(h->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (overlapped != nullptr || (buffer == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return h;
}

// Opens `path` as the creation disposition asks; `existed` tells whether an
// existing file was opened. CREATE_NEW never follows a final symbolic link.
int OpenByDisposition(const std::string &path, int flags, DWORD creation,
                      bool &existed) {
  const mode_t mode = 0666; // less the umask
  switch (creation) {
  case CREATE_NEW:
    existed = false;
    return open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
  case OPEN_EXISTING:
  case TRUNCATE_EXISTING:
    existed = true;
    return open(path.c_str(), flags);
  default: // CREATE_ALWAYS, OPEN_ALWAYS
    // Open what is there, else create exclusively, so that `existed` is
    // known; a file that comes or goes between the two opens is tried
    // again on the next round. The existing file comes first: a temporary
    // file is made empty by name and then opened this way.
    for (int round = 0; round < 8; ++round) {
      existed = true;
      int fd = open(path.c_str(), flags);
      if (fd >= 0 || errno != ENOENT)
        return fd;
      existed = false;
      fd = open(path.c_str(), flags | O_CREAT | O_EXCL, mode);
      if (fd >= 0 || errno != EEXIST)
        return fd;
    }
    existed = false; // a dangling symbolic link: create its target
    return open(path.c_str(), flags | O_CREAT, mode);
  }
}

} // namespace

FileHandle *FileFromHandle(HANDLE handle) {
  HandleObject *object = HandleOfKind(handle, kFileTag);
  if (object == nullptr)
    SetLastError(ERROR_INVALID_HANDLE);
  return static_cast<FileHandle *>(object);
}

bool QueryFile(int fd, const char *path, FileFacts &facts) {
  struct statx sx;
  const int done =
      path == nullptr
          ? statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx)
          : statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx);
  if (done != 0)
    return false;
  facts.isDirectory = S_ISDIR(sx.stx_mode);
  facts.size = sx.stx_size;
  facts.creation =
      FileTimeOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
  facts.lastAccess = FileTimeOf(sx.stx_atime);
  facts.lastWrite = FileTimeOf(sx.stx_mtime);
  if (facts.isDirectory)
    facts.attributes = FILE_ATTRIBUTE_DIRECTORY;
  else // ARCHIVE is what a new file has on Windows
    facts.attributes = FILE_ATTRIBUTE_ARCHIVE |
                       ((sx.stx_mode & S_IWUSR) ? 0 : FILE_ATTRIBUTE_READONLY);
  return true;
}

} // namespace zervo::platform::linux_body

using namespace zervo::platform::linux_body;

// The attributes argument and the template file are not used: files are
// made with mode 0666 less the umask.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creation,
                   DWORD attributes, HANDLE templateFile) {
  if (name == nullptr || creation < CREATE_NEW ||
      creation > TRUNCATE_EXISTING) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  const std::string path = MapSeparators(name);
  if (FaultsInjected()) {
    if (DWORD error = OpenFault(path)) {
      SetLastError(error);
      return INVALID_HANDLE_VALUE;
    }
  }
  if (path.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  const bool creates = creation == CREATE_NEW || creation == CREATE_ALWAYS ||
                       creation == OPEN_ALWAYS;
  if (creates && (path.back() == '/' || !IsCreatableName(path))) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }

  const bool truncates =
      creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING;
  const bool read = HasRead(access);
  const bool write = HasWrite(access) || truncates;
  const int cloexec =
      (security != nullptr && security->bInheritHandle) ? 0 : O_CLOEXEC;
  // O_NONBLOCK keeps an open of a FIFO from waiting; it is dropped again
  // for anything but a regular file.
  // A write-only handle is opened for reading too where the file allows
  // it, so that its own descriptor carries the share locks.
  int flags = cloexec | O_NOCTTY | O_NONBLOCK;
  flags |= write ? O_RDWR : O_RDONLY;

  bool existed = false;
  int fd = OpenByDisposition(path, flags, creation, existed);
  if (fd < 0 && errno == EACCES && write && !read) {
    flags = (flags & ~O_ACCMODE) | O_WRONLY;
    fd = OpenByDisposition(path, flags, creation, existed);
  }
  if (fd < 0 && errno == EACCES && access == 0 && existed)
    fd = open(path.c_str(), O_PATH | cloexec); // metadata only
  if (fd < 0) {
    SetLastErrorForPath(path);
    return INVALID_HANDLE_VALUE;
  }
  // A file this open made is a new, empty file; anything else is asked.
  struct stat st = {};
  st.st_mode = S_IFREG;
  if (!(creates && !existed) && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(fd);
    SetLastError(ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  if (!S_ISREG(st.st_mode)) {
    // Not a file: a write-only handle stays write-only
    // (a FIFO opened for reading too would never lack a reader).
    if (write && !read && (flags & O_ACCMODE) == O_RDWR) {
      close(fd);
      flags = (flags & ~O_ACCMODE) | O_WRONLY;
      fd = open(path.c_str(), flags);
      if (fd < 0) {
        SetLastErrorForPath(path);
        return INVALID_HANDLE_VALUE;
      }
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }

  auto *h = new FileHandle;
  h->fd = fd;
  h->access = access & (GENERIC_READ | GENERIC_WRITE);
  h->share = shareMode;
  h->path = path;
  h->opened = st;
  if ((flags & O_ACCMODE) != O_WRONLY)
    h->lockFd = fd;
  if (!TakeShareLocks(h->lockFd, h->access, h->share, creates && !existed)) {
    CloseFile(h);
    SetLastError(ERROR_SHARING_VIOLATION);
    return INVALID_HANDLE_VALUE;
  }
  if (truncates && existed && st.st_size != 0 && ftruncate(fd, 0) != 0) {
    const int error = errno;
    CloseFile(h);
    SetLastError(Win32ErrorFromErrno(error));
    return INVALID_HANDLE_VALUE;
  }
  SetLastError(existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return h;
}

// Reads until `count` bytes or the end of the file. A failure part way
// reports the bytes read before it in `done`.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD count, LPDWORD done,
              LPOVERLAPPED overlapped) {
  FileHandle *h =
      TransferHandle(file, HasRead, buffer, count, done, overlapped);
  if (h == nullptr)
    return FALSE;
  if (FaultsInjected()) {
    const off_t position = lseek(h->fd, 0, SEEK_CUR);
    if (position >= 0) {
      if (DWORD error =
              ReadFault(h->path, static_cast<uint64_t>(position), count)) {
        SetLastError(error);
        return FALSE;
      }
    }
  }
  char *to = static_cast<char *>(buffer);
  DWORD got = 0;
  while (got < count) {
    const ssize_t n = read(h->fd, to + got, count - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      SetLastErrorFromErrno();
      if (done != nullptr)
        *done = got;
      return FALSE;
    }
    if (n == 0)
      break;
    got += static_cast<DWORD>(n);
  }
  if (done != nullptr)
    *done = got;
  return TRUE;
}

// Writes all `count` bytes or fails; a full disk is ERROR_DISK_FULL, with
// the bytes written before it in `done`.
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, LPDWORD done,
               LPOVERLAPPED overlapped) {
  FileHandle *h =
      TransferHandle(file, HasWrite, buffer, count, done, overlapped);
  if (h == nullptr)
    return FALSE;
  if (FaultsInjected()) {
    if (DWORD error = WriteFault(h->path, count)) {
      SetLastError(error);
      return FALSE;
    }
  }
  const char *from = static_cast<const char *>(buffer);
  DWORD put = 0;
  while (put < count) {
    const ssize_t n = write(h->fd, from + put, count - put);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      if (n == 0)
        SetLastError(ERROR_DISK_FULL);
      else
        SetLastErrorFromErrno();
      if (done != nullptr)
        *done = put;
      return FALSE;
    }
    put += static_cast<DWORD>(n);
  }
  if (done != nullptr)
    *done = put;
  return TRUE;
}

// Without a high part the distance is the sign-extended low part, and, as
// Windows documents, a new position that needs more than 32 bits is taken
// but reported as a failure (ERROR_INVALID_PARAMETER). A position below 0
// is refused with ERROR_NEGATIVE_SEEK and the pointer stays. Success sets
// the last error to 0, so a low part of 0xFFFFFFFF can be told from a
// failure.
DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh,
                     DWORD method) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return INVALID_SET_FILE_POINTER;
  const int64_t distance =
      distanceHigh != nullptr
          ? static_cast<int64_t>(Join(static_cast<DWORD>(distanceLow),
                                      static_cast<DWORD>(*distanceHigh)))
          : static_cast<int64_t>(distanceLow);
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = lseek(h->fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    base = fstat(h->fd, &st) == 0 ? st.st_size : -1;
  } else if (method != FILE_BEGIN) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) {
    SetLastErrorFromErrno();
    return INVALID_SET_FILE_POINTER;
  }
  if (distance > 0 && base > INT64_MAX - distance) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  const int64_t position = base + distance;
  if (position < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(h->fd, position, SEEK_SET) < 0) {
    SetLastErrorFromErrno();
    return INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) {
    *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
  } else if (position > 0xFFFFFFFFLL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(h->fd, &st) != 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_SIZE;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (sizeHigh != nullptr)
    *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(size);
}

BOOL SetEndOfFile(HANDLE file) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return FALSE;
  if (!HasWrite(h->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const off_t position = lseek(h->fd, 0, SEEK_CUR);
  if (position < 0 || ftruncate(h->fd, position) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE file) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return FALSE;
  if (!HasWrite(h->access)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (fsync(h->fd) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}

// Closing the process pseudo handle does nothing and succeeds, as on
// Windows; find handles (closed by FindClose) are ERROR_INVALID_HANDLE.
BOOL CloseHandle(HANDLE object) {
  if (object == GetCurrentProcess())
    return TRUE;
  FileHandle *h = FileFromHandle(object);
  if (h == nullptr)
    return FALSE;
  CloseFile(h);
  return TRUE;
}

// The pseudo handle has the value Windows gives it, which is also
// INVALID_HANDLE_VALUE.
HANDLE GetCurrentProcess() {
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

// Duplicates a file handle within this process: the copy shares the open
// file, its position, its share bytes and its range locks. Without
// DUPLICATE_SAME_ACCESS the copy gets `access`, no more than the source has.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess,
                     HANDLE *target, DWORD access, BOOL inherit,
                     DWORD options) {
  if (sourceProcess != GetCurrentProcess() ||
      targetProcess != GetCurrentProcess()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (target == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  FileHandle *h = FileFromHandle(source);
  if (h == nullptr)
    return FALSE;
  const int command = inherit ? F_DUPFD : F_DUPFD_CLOEXEC;
  const int fd = fcntl(h->fd, command, 0);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  auto *copy = new FileHandle;
  copy->fd = fd;
  copy->lockFd = h->lockFd == h->fd ? fd : -1;
  copy->access =
      (options & DUPLICATE_SAME_ACCESS) ? h->access : (access & h->access);
  copy->share = h->share;
  copy->path = h->path;
  copy->opened = h->opened;
  copy->locks = h->locks;
  if (options & DUPLICATE_CLOSE_SOURCE)
    CloseFile(h);
  *target = copy;
  return TRUE;
}

// Locks [offset, offset + count) for this handle (and its duplicates):
// ERROR_LOCK_VIOLATION when any part of it is locked already, by this
// handle or another. A range must end at or below 2^63 - 8; count 0 locks
// nothing and succeeds.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD countLow,
              DWORD countHigh) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return FALSE;
  if (h->access == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const uint64_t offset = Join(offsetLow, offsetHigh);
  const uint64_t count = Join(countLow, countHigh);
  if (count == 0)
    return TRUE;
  if (offset > kLockLimit || count > kLockLimit - offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(h->locks->mutex);
  for (const auto &r : h->locks->ranges)
    if (offset < r.first + r.second && r.first < offset + count) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
  const off_t start = static_cast<off_t>(offset);
  const off_t length = static_cast<off_t>(count);
  bool locked;
  if (h->lockFd >= 0) {
    locked = !LockedByOther(h->lockFd, start, length) &&
             SetLock(h->lockFd, F_RDLCK, start, length);
    if (locked && LockedByOther(h->lockFd, start, length)) {
      SetLock(h->lockFd, F_UNLCK, start, length);
      locked = false;
    }
  } else {
    locked = SetLock(h->fd, F_WRLCK, start, length); // write-only file
  }
  if (!locked) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  h->locks->ranges.emplace_back(offset, count);
  return TRUE;
}

// Unlocks a range that LockFile locked, given exactly as it was locked;
// anything else is ERROR_NOT_LOCKED, except count 0, which succeeds.
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD countLow,
                DWORD countHigh) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return FALSE;
  const uint64_t offset = Join(offsetLow, offsetHigh);
  const uint64_t count = Join(countLow, countHigh);
  if (count == 0)
    return TRUE;
  std::lock_guard<std::mutex> guard(h->locks->mutex);
  auto &ranges = h->locks->ranges;
  for (auto r = ranges.begin(); r != ranges.end(); ++r) {
    if (r->first != offset || r->second != count)
      continue;
    SetLock(h->lockFd >= 0 ? h->lockFd : h->fd, F_UNLCK,
            static_cast<off_t>(offset), static_cast<off_t>(count));
    ranges.erase(r);
    return TRUE;
  }
  SetLastError(ERROR_NOT_LOCKED);
  return FALSE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess,
                 LPFILETIME lastWrite) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return FALSE;
  FileFacts facts;
  if (!QueryFile(h->fd, nullptr, facts)) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  if (creation != nullptr)
    *creation = facts.creation;
  if (lastAccess != nullptr)
    *lastAccess = facts.lastAccess;
  if (lastWrite != nullptr)
    *lastWrite = facts.lastWrite;
  return TRUE;
}

// Local time by the offset from UTC in force now, daylight saving time
// included, as Windows converts: not the offset in force at that time.
BOOL FileTimeToLocalFileTime(const FILETIME *fileTime, LPFILETIME localTime) {
  if (fileTime == nullptr || localTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t bias = static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
  const uint64_t value =
      Join(fileTime->dwLowDateTime, fileTime->dwHighDateTime);
  if (value > static_cast<uint64_t>(INT64_MAX) ||
      (bias < 0 && static_cast<int64_t>(value) < -bias) ||
      (bias > 0 && static_cast<int64_t>(value) > INT64_MAX - bias)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *localTime = FileTimeOfTicks(static_cast<int64_t>(value) + bias);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME *fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint64_t value =
      Join(fileTime->dwLowDateTime, fileTime->dwHighDateTime);
  if (value > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticksPerDay = 86400 * kTicksPerSecond;
  const int64_t days = static_cast<int64_t>(value / ticksPerDay);
  const int64_t inDay = static_cast<int64_t>(value % ticksPerDay);
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm);
  // 1601-01-01 lies 134774 days before.
  const int64_t z = days - 134774 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  systemTime->wDayOfWeek =
      static_cast<WORD>((days + 1) % 7); // 1601-01-01: Monday
  systemTime->wHour = static_cast<WORD>(inDay / (3600 * kTicksPerSecond));
  systemTime->wMinute = static_cast<WORD>(inDay / (60 * kTicksPerSecond) % 60);
  systemTime->wSecond = static_cast<WORD>(inDay / kTicksPerSecond % 60);
  systemTime->wMilliseconds = static_cast<WORD>(inDay / 10000 % 1000);
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR name) {
  const std::string path = MapSeparators(name);
  FileFacts facts;
  if (path.empty() || !QueryFile(-1, path.c_str(), facts)) {
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : PathError(errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  return facts.attributes;
}

// The volume that holds `rootPath` (the current folder's when null). The
// sector size is 512, what Windows reports for nearly every disk (Linux
// shows an unprivileged caller no sector size for a path); a cluster is the
// file system's fragment size. Counts beyond 32 bits are cut to 0xFFFFFFFF.
BOOL GetDiskFreeSpaceA(LPCSTR rootPath, LPDWORD sectorsPerCluster,
                       LPDWORD bytesPerSector, LPDWORD freeClusters,
                       LPDWORD totalClusters) {
  const std::string path = rootPath != nullptr ? MapSeparators(rootPath) : ".";
  struct statvfs vfs;
  if (path.empty() || statvfs(path.c_str(), &vfs) != 0) {
    SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND : PathError(errno, path));
    return FALSE;
  }
  const uint64_t cluster = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  const uint64_t sector = (cluster != 0 && cluster % 512 == 0) ? 512 : cluster;
  auto clamp = [](uint64_t v) {
    return static_cast<DWORD>(v > 0xFFFFFFFFu ? 0xFFFFFFFFu : v);
  };
  if (sectorsPerCluster != nullptr)
    *sectorsPerCluster = clamp(sector != 0 ? cluster / sector : 0);
  if (bytesPerSector != nullptr)
    *bytesPerSector = clamp(sector);
  if (freeClusters != nullptr)
    *freeClusters = clamp(vfs.f_bavail);
  if (totalClusters != nullptr)
    *totalClusters = clamp(vfs.f_blocks);
  return TRUE;
}
