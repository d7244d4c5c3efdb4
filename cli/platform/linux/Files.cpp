// Linux body of the host's file calls (see HostFiles.h). A message file is
// created with openat on the output folder's descriptor, O_CREAT | O_EXCL
// (which never follows a link at the last component) and O_NOFOLLOW, so
// neither a file that was there nor a link planted in the folder is
// touched.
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

NewFile::~NewFile() { Remove(); }

CreateResult NewFile::Create(const Folder &folder, const std::string &name,
                             std::string &error) {
  Remove();
  const int fd =
      ::openat(static_cast<int>(folder.m_handle), name.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST)
      return CreateResult::Exists;
    error = Reason(errno);
    return CreateResult::Failed;
  }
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
    const ssize_t n = ::write(static_cast<int>(m_handle), p, count);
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
    ::unlinkat(static_cast<int>(m_folder->m_handle), m_name.c_str(), 0);
    g_unfinishedFolder = -1;
    return false;
  }
  g_unfinishedFolder = -1;
  return true;
}

void NewFile::Remove() {
  if (m_handle < 0)
    return;
  g_unfinishedFolder = -1;
  ::close(static_cast<int>(m_handle));
  m_handle = -1;
  ::unlinkat(static_cast<int>(m_folder->m_handle), m_name.c_str(), 0);
}

void NewFile::RemoveUnfinishedAndExit(int status) {
  const int folder = g_unfinishedFolder;
  if (folder >= 0)
    ::unlinkat(folder, g_unfinishedName, 0);
  ::_exit(status);
}

} // namespace host
