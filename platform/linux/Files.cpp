// Linux body of the Win32 file-handle calls: handles over file descriptors,
// opened by creation disposition, read and written whole, 64-bit file
// pointers, length, flush, close and duplication, and the attribute and
// volume queries, with the error codes Windows gives. The share modes an
// open takes and the range locks live in Locks.cpp, the file times in
// FileTimes.cpp.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/linux/Errors.h"
#include "platform/linux/FaultSeam.h"
#include "platform/linux/Handles.h"
#include "platform/linux/Locks.h"
#include "platform/linux/MemoryFiles.h"
#include "platform/linux/Paths.h"

namespace zervo::platform::linux_body {

namespace {

void CloseFile(FileHandle *h) {
  if (h->fd >= 0)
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

// CreateFileA of a file in the memory folder, after the checks of the name.
HANDLE CreateInMemory(const std::string &absolute, DWORD access,
                      DWORD shareMode, DWORD creation) {
  bool existed = false;
  DWORD error = 0;
  std::shared_ptr<MemoryOpen> open =
      OpenMemoryFile(absolute, creation, existed, error);
  if (open == nullptr) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  auto *h = new FileHandle;
  h->access = access & (GENERIC_READ | GENERIC_WRITE);
  h->share = shareMode;
  h->path = absolute;
  h->opened.st_mode = S_IFREG;
  h->opened.st_size = static_cast<off_t>(MemoryFileSize(*open->file));
  h->memory = std::move(open);
  SetLastError(existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return h;
}

} // namespace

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
  std::string absolute;
  if (InMemoryFolder(path, absolute))
    return CreateInMemory(absolute, access, shareMode, creation);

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
    const off_t position = h->memory ? static_cast<off_t>(h->memory->position)
                                     : lseek(h->fd, 0, SEEK_CUR);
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
  if (h->memory) {
    ReadMemory(*h->memory, to, count, got);
    if (done != nullptr)
      *done = got;
    return TRUE;
  }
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
  if (h->memory) {
    if (DWORD error = WriteMemory(*h->memory, from, count)) {
      SetLastError(error);
      return FALSE;
    }
    if (done != nullptr)
      *done = count;
    return TRUE;
  }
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
    base = h->memory ? static_cast<int64_t>(h->memory->position)
                     : lseek(h->fd, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    base = h->memory ? static_cast<int64_t>(MemoryFileSize(*h->memory->file))
                     : OpenFileLength(h->fd);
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
  if (h->memory)
    h->memory->position = static_cast<uint64_t>(position);
  else if (lseek(h->fd, position, SEEK_SET) < 0) {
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
  const int64_t length =
      h->memory ? static_cast<int64_t>(MemoryFileSize(*h->memory->file))
                : OpenFileLength(h->fd);
  if (length < 0) {
    SetLastErrorFromErrno();
    return INVALID_FILE_SIZE;
  }
  const uint64_t size = static_cast<uint64_t>(length);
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
  if (h->memory) {
    TruncateMemoryFile(*h->memory->file, h->memory->position);
    return TRUE;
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
  if (!h->memory && fsync(h->fd) != 0) {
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
  const int fd = h->memory ? -1 : fcntl(h->fd, command, 0);
  if (fd < 0 && !h->memory) {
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
  copy->memory = h->memory;
  if (options & DUPLICATE_CLOSE_SOURCE)
    CloseFile(h);
  *target = copy;
  return TRUE;
}

DWORD GetFileAttributesA(LPCSTR name) {
  const std::string path = MapSeparators(name);
  FileFacts facts;
  std::string absolute;
  if (InMemoryFolder(path, absolute)) {
    if (DWORD error = QueryMemoryPath(absolute, facts)) {
      SetLastError(error);
      return INVALID_FILE_ATTRIBUTES;
    }
    return facts.attributes;
  }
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
  std::string absolute;
  if (InMemoryFolder(path, absolute)) {
    // A memory folder: 4 KiB clusters, 1 GiB free of 1 GiB.
    vfs = {};
    vfs.f_frsize = 4096;
    vfs.f_bavail = vfs.f_blocks = (1u << 30) / 4096;
  } else if (path.empty() || statvfs(path.c_str(), &vfs) != 0) {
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

// GetFileSize gives a block device's size itself (see OpenFileLength).
bool zervo::platform::QueryDeviceLength(HANDLE, uint64_t &) { return false; }

void zervo::platform::WillRead(HANDLE file, uint64_t offset, uint64_t count) {
  const linux_body::FileHandle *h = linux_body::FileFromHandle(file);
  if (h != nullptr && h->fd >= 0 && offset <= uint64_t(INT64_MAX) &&
      count <= uint64_t(INT64_MAX))
    ::posix_fadvise(h->fd, off_t(offset), off_t(count), POSIX_FADV_WILLNEED);
}
