// Linux body of the host's file calls (see HostFiles.h). A message file or
// an mbox is created with openat on the output folder's descriptor,
// O_CREAT | O_EXCL (which never follows a link at the last component) and
// O_NOFOLLOW, so neither a file that was there nor a link planted in the
// folder is touched. An mbox is written with pwrite at its end and cut
// back with ftruncate, which a signal handler may call too.
#include "platform/ExitNow.h"
#include "platform/HostFiles.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace host {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// The unfinished file for the emergency exit: the folder's descriptor and
// the name, kept where a signal handler can read them without a lock.
volatile sig_atomic_t g_unfinishedFolder = -1;
char g_unfinishedName[4096];

// The append file whose message is unfinished: its descriptor (-1: none),
// the size to cut it back to, and its folder and name for when that size
// is 0. g_appendFile is set last and cleared first.
volatile sig_atomic_t g_appendFile = -1;
volatile off_t g_appendBegin = 0;
volatile sig_atomic_t g_appendFolder = -1;
char g_appendName[4096];

// Creates `name` in `folder` for writing, new; the descriptor, or -1 with
// `result` set.
int CreateNew(int folderHandle, const std::string &name, std::string &error,
              CreateResult &result) {
  const int fd =
      ::openat(folderHandle, name.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd >= 0) {
    result = CreateResult::Created;
  } else if (errno == EEXIST) {
    result = CreateResult::Exists;
  } else {
    error = Reason(errno);
    result = CreateResult::Failed;
  }
  return fd;
}

} // namespace

Folder::~Folder() { Close(); }

bool Folder::Open(const std::string &path, bool noLink, std::string &error) {
  Close();
  int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  if (noLink)
    flags |= O_NOFOLLOW;
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    error = errno == ELOOP ? "it is a link, not a folder" : Reason(errno);
    return false;
  }
  m_handle = fd;
  m_path = path;
  return true;
}

bool Folder::OpenChild(const Folder &parent, const std::string &name,
                       bool &made, std::string &error) {
  Close();
  made = false;
  const int at = static_cast<int>(parent.m_handle);
  if (::mkdirat(at, name.c_str(), 0777) == 0)
    made = true;
  else if (errno != EEXIST) {
    error = Reason(errno);
    return false;
  }
  const int fd = ::openat(at, name.c_str(),
                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int why = errno;
    struct stat st;
    if (why == ELOOP ||
        (why == ENOTDIR &&
         ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(st.st_mode)))
      error = "it is a link, not a folder";
    else
      error = why == ENOTDIR ? "it is not a folder" : Reason(why);
    return false;
  }
  m_handle = fd;
  m_path = parent.PathOf(name);
  return true;
}

void RemoveEmptyChild(const Folder &parent, const std::string &name) {
  // Removes only an empty folder: a link or a file is not one.
  ::unlinkat(static_cast<int>(parent.m_handle), name.c_str(), AT_REMOVEDIR);
}

std::optional<FileId> IdOf(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return FileId{uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool CutBack(std::FILE *file, uint64_t size) {
  return ::ftruncate(::fileno(file), static_cast<off_t>(size)) == 0;
}

void Folder::Close() {
  if (m_handle >= 0)
    ::close(static_cast<int>(m_handle));
  m_handle = -1;
}

bool Folder::IsOpen() const { return m_handle >= 0; }

std::string Folder::PathOf(const std::string &name) const {
  if (!m_path.empty() && m_path.back() == '/')
    return m_path + name;
  return m_path + "/" + name;
}

bool NamesCountUtf16Units() { return false; }

bool MakeFolders(const std::string &path, std::string &error) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!ec && !std::filesystem::is_directory(path, ec))
    ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) {
    error = ec.message();
    return false;
  }
  return true;
}

PathKind KindOf(const std::string &path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0)
    return PathKind::Missing;
  if (S_ISLNK(st.st_mode))
    return PathKind::Link;
  return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

namespace detail {

// The emergency exit itself, whatever holds there are (HeldExit.cpp says
// when it runs). Two threads may run
// it at once (the one the exit came on and one that found it wanted as it
// took a hold); each step is the same for both, and no write is made
// meanwhile.
[[noreturn]] void ExitNow(int status) {
  const int folder = g_unfinishedFolder;
  if (folder >= 0)
    ::unlinkat(folder, g_unfinishedName, 0);
  const int append = g_appendFile;
  if (append >= 0) {
    const off_t begin = g_appendBegin;
    ::ftruncate(append, begin);
    if (begin == 0 && g_appendFolder >= 0)
      ::unlinkat(g_appendFolder, g_appendName, 0);
  }
  ::_exit(status);
}

} // namespace detail

NewFile::~NewFile() { Remove(); }

CreateResult NewFile::Create(const Folder &folder, const std::string &name,
                             std::string &error) {
  Remove();
  // An emergency exit waits until the file is made and registered, so that
  // none finds a file made and not yet registered. (A hold costs no system
  // call, where blocking the signals around the create cost two.)
  const HeldExit held;
  CreateResult result;
  const int fd =
      CreateNew(static_cast<int>(folder.m_handle), name, error, result);
  if (fd < 0)
    return result;
  m_handle = fd;
  m_folder = &folder;
  m_name = name;
  if (name.size() < sizeof(g_unfinishedName)) {
    g_unfinishedFolder = -1;
    std::memcpy(g_unfinishedName, name.c_str(), name.size() + 1);
    g_unfinishedFolder = static_cast<int>(folder.m_handle);
  }
  return CreateResult::Created;
}

bool NewFile::Write(const void *data, size_t count, std::string &error) {
  const char *p = static_cast<const char *>(data);
  while (count != 0) {
    ssize_t n;
    {
      // An exit from another thread waits for the write (see HeldExit).
      const HeldExit held;
      n = ::write(static_cast<int>(m_handle), p, count);
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = Reason(errno);
      return false;
    }
    p += n;
    count -= size_t(n);
  }
  return true;
}

void NewFile::SetModifiedTime(int64_t utcSeconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT; // access time: as the system sets it
  times[1].tv_sec = static_cast<time_t>(utcSeconds);
  times[1].tv_nsec = 0;
  ::futimens(static_cast<int>(m_handle), times);
}

bool NewFile::Finish(std::string &error) {
  const int fd = static_cast<int>(m_handle);
  m_handle = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    error = Reason(errno);
    g_unfinishedFolder = -1;
    ::unlinkat(static_cast<int>(m_folder->m_handle), m_name.c_str(), 0);
    return false;
  }
  return true;
}

// From here on the emergency exit keeps the file.
void NewFile::Keep() { g_unfinishedFolder = -1; }

void NewFile::Remove() {
  if (m_handle < 0)
    return;
  g_unfinishedFolder = -1;
  ::close(static_cast<int>(m_handle));
  m_handle = -1;
  ::unlinkat(static_cast<int>(m_folder->m_handle), m_name.c_str(), 0);
}

AppendFile::~AppendFile() { Close(); }

CreateResult AppendFile::Create(const Folder &folder, const std::string &name,
                                std::string &error) {
  Close();
  CreateResult result;
  const int fd =
      CreateNew(static_cast<int>(folder.m_handle), name, error, result);
  if (fd < 0)
    return result;
  m_handle = fd;
  m_folder = &folder;
  m_name = name;
  m_size = 0;
  m_begin = 0;
  return CreateResult::Created;
}

void AppendFile::Begin() {
  m_begin = m_size;
  g_appendFile = -1;
  g_appendBegin = static_cast<off_t>(m_begin);
  g_appendFolder = -1;
  if (m_name.size() < sizeof(g_appendName)) {
    std::memcpy(g_appendName, m_name.c_str(), m_name.size() + 1);
    g_appendFolder = static_cast<int>(m_folder->m_handle);
  }
  g_appendFile = static_cast<int>(m_handle);
}

bool AppendFile::Write(const void *data, size_t count, std::string &error) {
  const char *p = static_cast<const char *>(data);
  while (count != 0) {
    ssize_t n;
    {
      // An exit from another thread waits for the write (see HeldExit).
      const HeldExit held;
      n = ::pwrite(static_cast<int>(m_handle), p, count,
                   static_cast<off_t>(m_size));
    }
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = Reason(errno);
      return false;
    }
    p += n;
    count -= size_t(n);
    m_size += uint64_t(n);
  }
  return true;
}

void AppendFile::Keep() {
  g_appendFile = -1;
  m_begin = m_size;
}

bool AppendFile::Undo(std::string &error) {
  // Neither this cut nor the exit's runs under the other (see HeldExit).
  const HeldExit held;
  g_appendFile = -1;
  if (::ftruncate(static_cast<int>(m_handle), static_cast<off_t>(m_begin)) !=
      0) {
    error = Reason(errno);
    return false;
  }
  m_size = m_begin;
  return true;
}

void AppendFile::Close() {
  if (m_handle == -1)
    return;
  // The exit does not cut back a handle closed under it, nor one that
  // names another file by then.
  const HeldExit held;
  g_appendFile = -1;
  ::close(static_cast<int>(m_handle));
  m_handle = -1;
  if (m_size == 0)
    ::unlinkat(static_cast<int>(m_folder->m_handle), m_name.c_str(), 0);
}

} // namespace host
