// The memory folder of the Linux body (see MemoryFiles.h): a table from
// absolute path to file, and the set of its folders, under one mutex.
#include "platform/linux/MemoryFiles.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <set>

#include "platform/PlatformExtras.h"
#include "platform/linux/Handles.h"
#include "platform/linux/Paths.h"

namespace zervo::platform::linux_body {

namespace {

constexpr uint64_t kMemoryFileLimit = uint64_t(1) << 30;

struct Folder {
  std::mutex mutex;
  std::string root; // absolute, no trailing '/'; empty when none is set
  std::map<std::string, std::shared_ptr<MemoryFile>> files;
  std::set<std::string> folders;
};

Folder &TheFolder() {
  static Folder *folder = new Folder; // outlives every static destructor
  return *folder;
}

std::atomic<bool> g_memoryFolderSet{false};

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

bool Inside(const std::string &root, const std::string &path) {
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

// Whether the folder that should hold `path` is there. Called locked.
bool ParentExists(const Folder &f, const std::string &path) {
  const std::string parent = ParentOf(path);
  return parent == f.root || f.folders.count(parent) != 0;
}

// The error for a path that names nothing: which of the two Windows gives.
// Called locked.
DWORD Missing(const Folder &f, const std::string &path) {
  return ParentExists(f, path) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

} // namespace

FILETIME FileTimeNow() {
  struct timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr uint64_t kUnixEpochTicks = 116444736000000000ull;
  const uint64_t ticks = uint64_t(now.tv_sec) * 10000000u + kUnixEpochTicks +
                         uint64_t(now.tv_nsec) / 100;
  return {static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool MemoryFolderSet() {
  return g_memoryFolderSet.load(std::memory_order_relaxed);
}

bool InMemoryFolder(const std::string &path, std::string &absolute) {
  if (!MemoryFolderSet())
    return false;
  absolute = WithoutTrailingSlash(AbsolutePath(path));
  Folder &f = TheFolder();
  std::lock_guard<std::mutex> lock(f.mutex);
  return !f.root.empty() && (absolute == f.root || Inside(f.root, absolute));
}

std::shared_ptr<MemoryOpen> OpenMemoryFile(const std::string &absolute,
                                           DWORD creation, bool &existed,
                                           DWORD &error) {
  Folder &f = TheFolder();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (absolute == f.root || f.folders.count(absolute) != 0) {
    error = ERROR_ACCESS_DENIED; // a folder, as Windows refuses it
    return nullptr;
  }
  auto found = f.files.find(absolute);
  existed = found != f.files.end();
  const bool creates = creation == CREATE_NEW || creation == CREATE_ALWAYS ||
                       creation == OPEN_ALWAYS;
  if (existed && creation == CREATE_NEW) {
    error = ERROR_FILE_EXISTS;
    return nullptr;
  }
  if (!existed && !creates) {
    error = Missing(f, absolute);
    return nullptr;
  }
  if (!existed && !ParentExists(f, absolute)) {
    error = ERROR_PATH_NOT_FOUND;
    return nullptr;
  }
  auto open = std::make_shared<MemoryOpen>();
  if (existed) {
    open->file = found->second;
    if (creation == CREATE_ALWAYS || creation == TRUNCATE_EXISTING)
      TruncateMemoryFile(*open->file, 0);
  } else {
    open->file = std::make_shared<MemoryFile>();
    open->file->creation = open->file->lastWrite = FileTimeNow();
    f.files.emplace(absolute, open->file);
  }
  error = 0;
  return open;
}

void QueryMemoryFile(MemoryFile &file, FileFacts &facts) {
  std::lock_guard<std::mutex> lock(file.mutex);
  facts.isDirectory = false;
  facts.size = file.bytes.size();
  facts.creation = file.creation;
  facts.lastAccess = file.lastWrite;
  facts.lastWrite = file.lastWrite;
  facts.attributes = FILE_ATTRIBUTE_ARCHIVE;
}

DWORD QueryMemoryPath(const std::string &absolute, FileFacts &facts) {
  Folder &f = TheFolder();
  std::shared_ptr<MemoryFile> file;
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    if (absolute == f.root || f.folders.count(absolute) != 0) {
      facts = FileFacts();
      facts.isDirectory = true;
      facts.attributes = FILE_ATTRIBUTE_DIRECTORY;
      return 0;
    }
    auto found = f.files.find(absolute);
    if (found == f.files.end())
      return Missing(f, absolute);
    file = found->second;
  }
  QueryMemoryFile(*file, facts);
  return 0;
}

DWORD DeleteMemoryFile(const std::string &absolute) {
  Folder &f = TheFolder();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (absolute == f.root || f.folders.count(absolute) != 0)
    return ERROR_ACCESS_DENIED;
  if (f.files.erase(absolute) == 0)
    return Missing(f, absolute);
  return 0;
}

DWORD MakeMemoryFolder(const std::string &absolute) {
  Folder &f = TheFolder();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (absolute == f.root || f.folders.count(absolute) != 0 ||
      f.files.count(absolute) != 0)
    return ERROR_ALREADY_EXISTS;
  if (!ParentExists(f, absolute))
    return ERROR_PATH_NOT_FOUND;
  f.folders.insert(absolute);
  return 0;
}

DWORD RemoveMemoryFolder(const std::string &absolute) {
  Folder &f = TheFolder();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (f.files.count(absolute) != 0)
    return ERROR_DIRECTORY;
  if (absolute == f.root)
    return ERROR_ACCESS_DENIED;
  if (f.folders.count(absolute) == 0)
    return Missing(f, absolute);
  auto holds = [&](const std::string &p) { return Inside(absolute, p); };
  auto file = f.files.lower_bound(absolute + '/');
  auto folder = f.folders.lower_bound(absolute + '/');
  if ((file != f.files.end() && holds(file->first)) ||
      (folder != f.folders.end() && holds(*folder)))
    return ERROR_DIR_NOT_EMPTY;
  f.folders.erase(absolute);
  return 0;
}

DWORD RenameMemoryFile(const std::string &from, const std::string &to) {
  Folder &f = TheFolder();
  std::lock_guard<std::mutex> lock(f.mutex);
  auto found = f.files.find(from);
  if (found == f.files.end())
    return Missing(f, from);
  if (to == f.root || f.folders.count(to) != 0)
    return ERROR_ACCESS_DENIED;
  if (!ParentExists(f, to))
    return ERROR_PATH_NOT_FOUND;
  std::shared_ptr<MemoryFile> file = found->second;
  f.files.erase(found);
  f.files[to] = std::move(file);
  return 0;
}

DWORD ReadMemory(MemoryOpen &open, void *to, DWORD count, DWORD &got) {
  MemoryFile &file = *open.file;
  std::lock_guard<std::mutex> lock(file.mutex);
  const uint64_t size = file.bytes.size();
  const uint64_t left = open.position < size ? size - open.position : 0;
  got = static_cast<DWORD>(std::min<uint64_t>(count, left));
  if (got != 0)
    std::memcpy(to, file.bytes.data() + open.position, got);
  open.position += got;
  return 0;
}

DWORD WriteMemory(MemoryOpen &open, const void *from, DWORD count) {
  if (count == 0)
    return 0;
  MemoryFile &file = *open.file;
  std::lock_guard<std::mutex> lock(file.mutex);
  if (open.position > kMemoryFileLimit ||
      count > kMemoryFileLimit - open.position)
    return ERROR_DISK_FULL;
  const uint64_t end = open.position + count;
  if (end > file.bytes.size())
    file.bytes.resize(end); // a gap past the end reads as zeros
  std::memcpy(file.bytes.data() + open.position, from, count);
  open.position = end;
  file.lastWrite = FileTimeNow();
  return 0;
}

uint64_t MemoryFileSize(MemoryFile &file) {
  std::lock_guard<std::mutex> lock(file.mutex);
  return file.bytes.size();
}

std::vector<uint8_t> MemoryFileBytes(MemoryFile &file) {
  std::lock_guard<std::mutex> lock(file.mutex);
  return file.bytes;
}

void TruncateMemoryFile(MemoryFile &file, uint64_t size) {
  std::lock_guard<std::mutex> lock(file.mutex);
  file.bytes.resize(std::min(size, kMemoryFileLimit));
  file.lastWrite = FileTimeNow();
}

void SetMemoryLastWrite(MemoryFile &file, FILETIME lastWrite) {
  std::lock_guard<std::mutex> lock(file.mutex);
  file.lastWrite = lastWrite;
}

} // namespace zervo::platform::linux_body

namespace zervo::platform {

using namespace linux_body;

bool UseMemoryFolder(const char *folder) {
  Folder &f = TheFolder();
  std::lock_guard<std::mutex> lock(f.mutex);
  f.files.clear();
  f.folders.clear();
  f.root.clear();
  g_memoryFolderSet.store(false, std::memory_order_relaxed);
  if (folder == nullptr || *folder == '\0')
    return true;
  const std::string mapped = MapSeparators(folder);
  if (mapped.empty() || mapped[0] != '/' || mapped == "/")
    return false;
  f.root = WithoutTrailingSlash(AbsolutePath(mapped));
  g_memoryFolderSet.store(true, std::memory_order_relaxed);
  return true;
}

bool ForEachMemoryEntry(const char *folder,
                        void (*visit)(const char *name, bool isFolder,
                                      uint64_t size, void *context),
                        void *context) {
  std::string absolute;
  if (folder == nullptr || !InMemoryFolder(MapSeparators(folder), absolute))
    return false;
  struct Entry {
    std::string name;
    bool isFolder;
    std::shared_ptr<MemoryFile> file;
  };
  std::vector<Entry> entries;
  {
    Folder &f = TheFolder();
    std::lock_guard<std::mutex> lock(f.mutex);
    if (absolute != f.root && f.folders.count(absolute) == 0)
      return false;
    const std::string prefix = absolute + '/';
    auto direct = [&](const std::string &p) {
      return p.compare(0, prefix.size(), prefix) == 0 &&
             p.find('/', prefix.size()) == std::string::npos;
    };
    for (auto i = f.files.lower_bound(prefix);
         i != f.files.end() && i->first.compare(0, prefix.size(), prefix) == 0;
         ++i)
      if (direct(i->first))
        entries.push_back({i->first.substr(prefix.size()), false, i->second});
    for (auto i = f.folders.lower_bound(prefix);
         i != f.folders.end() && i->compare(0, prefix.size(), prefix) == 0; ++i)
      if (direct(*i))
        entries.push_back({i->substr(prefix.size()), true, nullptr});
  }
  for (const Entry &e : entries)
    visit(e.name.c_str(), e.isFolder, e.file ? MemoryFileSize(*e.file) : 0,
          context);
  return true;
}

} // namespace zervo::platform
