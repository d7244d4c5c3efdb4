// Win32 paths on Linux: separator mapping, the names Windows refuses to
// create, the not-found codes, and the two path calls GetFullPathNameA and
// GetFileTitleA.
#include "platform/linux/Paths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/linux/Errors.h"

namespace zervo::platform::linux_body {

namespace {

// Where the last component of a mapped path begins and ends (trailing '/'
// excluded).
void LastComponent(const std::string &path, size_t &begin, size_t &end) {
  end = path.size();
  while (end > 0 && path[end - 1] == '/')
    --end;
  begin = path.rfind('/', end == 0 ? 0 : end - 1);
  begin = (begin == std::string::npos || end == 0) ? 0 : begin + 1;
}

} // namespace

std::string MapSeparators(const char *path) {
  std::string mapped = path != nullptr ? path : "";
  for (size_t i = 0; i < mapped.size(); ++i) {
    if (StartsDoubleByteCharacter(&mapped[i]))
      ++i;
    else if (mapped[i] == '\\')
      mapped[i] = '/';
  }
  return mapped;
}

bool IsCreatableName(const std::string &path) {
  size_t begin, end;
  LastComponent(path, begin, end);
  if (begin >= end)
    return false;
  for (size_t i = begin; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (i + 1 < end && StartsDoubleByteCharacter(&path[i])) {
      ++i;
      continue;
    }
    if (c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr)
      return false;
  }
  return true;
}

std::string ParentOf(const std::string &path) {
  size_t begin, end;
  LastComponent(path, begin, end);
  if (begin == 0)
    return path.empty() || path[0] != '/' ? "." : "/";
  size_t cut = begin;
  while (cut > 1 && path[cut - 1] == '/')
    --cut;
  return path.substr(0, cut);
}

DWORD PathError(int errnoValue, const std::string &path) {
  if (errnoValue != ENOENT)
    return Win32ErrorFromErrno(errnoValue);
  if (path.empty())
    return ERROR_PATH_NOT_FOUND;
  struct stat st;
  if (stat(ParentOf(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return ERROR_PATH_NOT_FOUND;
  return ERROR_FILE_NOT_FOUND;
}

void SetLastErrorForPath(const std::string &path) {
  SetLastError(PathError(errno, path));
}

namespace {

// Whether an absolute path is in normal form already: no empty, "." or
// ".." component.
bool IsNormalAbsolute(const std::string &path) {
  if (path.empty() || path[0] != '/')
    return false;
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '/' || i + 1 == path.size())
      continue;
    size_t end = path.find('/', i + 1);
    if (end == std::string::npos)
      end = path.size();
    const size_t length = end - i - 1;
    if (length == 0 || (path[i + 1] == '.' &&
                        (length == 1 || (length == 2 && path[i + 2] == '.'))))
      return false;
  }
  return true;
}

} // namespace

std::string AbsolutePath(const std::string &path) {
  if (IsNormalAbsolute(path))
    return path;
  std::string full;
  if (path.empty() || path[0] != '/') {
    std::vector<char> cwd(256);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE)
        return std::string();
      cwd.resize(cwd.size() * 2);
    }
    full = cwd.data();
    full += '/';
  }
  full += path;

  std::vector<std::string> parts;
  size_t i = 0;
  while (i < full.size()) {
    size_t next = full.find('/', i);
    if (next == std::string::npos)
      next = full.size();
    std::string part = full.substr(i, next - i);
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = next + 1;
  }
  std::string result;
  for (const std::string &part : parts)
    result += '/' + part;
  if (result.empty() || (!path.empty() && path.back() == '/'))
    result += '/';
  return result;
}

} // namespace zervo::platform::linux_body

using namespace zervo::platform::linux_body;

// Separators come back as '/', whatever the caller used: the result names
// the file the way the Linux file system does.
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR *filePart) {
  if (filePart != nullptr)
    *filePart = nullptr;
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  const std::string full = AbsolutePath(MapSeparators(name));
  if (full.empty()) {
    SetLastErrorFromErrno();
    return 0;
  }
  if (buffer == nullptr || size <= full.size())
    return static_cast<DWORD>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  if (filePart != nullptr && full.back() != '/')
    *filePart = buffer + full.rfind('/') + 1;
  return static_cast<DWORD>(full.size());
}

// The part after the last '\\', '/' or ':'. Negative for a name that has no
// such part (empty, or ending in a separator) or that holds a wildcard; the
// size needed, terminator included, when the buffer is too small.
short GetFileTitleA(LPCSTR file, LPSTR title, WORD size) {
  if (file == nullptr || *file == '\0' || std::strpbrk(file, "*[]") != nullptr)
    return -1;
  const size_t length = std::strlen(file);
  size_t start = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(file[i]);
    if (zervo::platform::StartsDoubleByteCharacter(file + i))
      ++i;
    else if (c == '\\' || c == '/' || c == ':')
      start = i + 1;
  }
  if (start == length)
    return -1;
  const size_t needed = length - start + 1;
  if (needed > 0x7FFF)
    return -1;
  if (title == nullptr || size < needed)
    return static_cast<short>(needed);
  std::memcpy(title, file + start, needed);
  return 0;
}
