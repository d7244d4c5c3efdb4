// Windows body of the host's file calls (see HostFiles.h). A message file
// or an mbox is created through the wide API with CREATE_NEW, which fails
// for any name that is taken, a link included, and opened for deletion
// too, so that the emergency exit can remove it while it is open. An mbox
// is cut back with SetEndOfFile.
#include "platform/ExitNow.h"
#include "platform/HostFiles.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <io.h>

namespace host {

namespace {

std::wstring Widen(const std::string &text, UINT codePage) {
  if (text.empty())
    return std::wstring();
  const int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()),
                                    nullptr, 0);
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), &wide[0], n);
  return wide;
}

std::string Reason(DWORD error) {
  char *text = nullptr;
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
  std::string reason = n != 0 && text ? std::string(text, n) : "error";
  if (text)
    LocalFree(text);
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.' || reason.back() == ' '))
    reason.pop_back();
  return reason.empty() ? "error " + std::to_string(error) : reason;
}

// The unfinished file for the emergency exit.
wchar_t g_unfinished[32768];
volatile LONG g_hasUnfinished = 0;

// The append file whose message is unfinished: its handle, the size to cut
// it back to, and its path for when that size is 0. The emergency exit runs
// on the console's control thread while the main thread may be inside a
// WriteFile; a write that ended after the cut would leave its piece behind,
// so every write holds the exit off (see Write) and the writing thread
// carries it out when its write has returned.
HANDLE g_appendHandle = INVALID_HANDLE_VALUE;
LONGLONG g_appendBegin = 0;
wchar_t g_appendPath[32768];
volatile LONG g_hasAppend = 0;

// Creates `path` for writing, new, shared for `share`; the handle, or
// INVALID_HANDLE_VALUE with `result` set.
HANDLE CreateNew(const std::wstring &path, DWORD share, std::string &error,
                 CreateResult &result) {
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_WRITE, share, nullptr, CREATE_NEW,
      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    result = CreateResult::Created;
    return file;
  }
  const DWORD code = GetLastError();
  if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
      (code == ERROR_ACCESS_DENIED &&
       GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)) {
    result = CreateResult::Exists;
  } else {
    error = Reason(code);
    result = CreateResult::Failed;
  }
  return INVALID_HANDLE_VALUE;
}

// The most one WriteFile is handed, so that an emergency exit held off by a
// write waits for no more than that.
constexpr size_t kLargestWrite = size_t(1) << 20;

// Sets the end of `file` at `size`, leaving its pointer there.
bool CutAt(HANDLE file, LONGLONG size) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  return SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
}

// Writes one piece of at most kLargestWrite bytes with the emergency exit
// held off; false with the reason. An exit that comes meanwhile is carried
// out here when the write has returned.
bool WriteHeld(HANDLE file, const char *data, size_t count, DWORD &written,
               std::string &error) {
  const HeldExit held;
  written = 0;
  if (!WriteFile(file, data,
                 DWORD(count < kLargestWrite ? count : kLargestWrite), &written,
                 nullptr) ||
      written == 0) {
    error = Reason(GetLastError());
    return false;
  }
  return true;
}

} // namespace

namespace detail {

// The emergency exit itself, whatever holds there are (HeldExit.cpp says
// when it runs). Two threads may run
// it at once (the one the exit came on and one that found it wanted as it
// took a hold); each step is the same for both, and no write is made
// meanwhile.
[[noreturn]] void ExitNow(int status) {
  // The file is open for deletion as well: it goes when the process ends.
  if (g_hasUnfinished != 0)
    DeleteFileW(g_unfinished);
  if (g_hasAppend != 0) {
    CutAt(g_appendHandle, g_appendBegin);
    if (g_appendBegin == 0)
      DeleteFileW(g_appendPath);
  }
  std::_Exit(status);
}

} // namespace detail

Folder::~Folder() { Close(); }

bool Folder::Open(const std::string &path, bool noLink, std::string &error) {
  Close();
  std::wstring wide = Widen(path, CP_ACP);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = Reason(GetLastError());
    return false;
  }
  if (noLink && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = "it is a link, not a folder";
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = Reason(ERROR_DIRECTORY);
    return false;
  }
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/'))
    wide.pop_back();
  m_wide = wide;
  m_path = path;
  m_handle = 1;
  return true;
}

void Folder::Close() { m_handle = -1; }

bool Folder::OpenChild(const Folder &parent, const std::string &name,
                       bool &made, std::string &error) {
  Close();
  made = false;
  const std::wstring wide = parent.m_wide + L"\\" + Widen(name, CP_UTF8);
  if (CreateDirectoryW(wide.c_str(), nullptr))
    made = true;
  else if (GetLastError() != ERROR_ALREADY_EXISTS) {
    error = Reason(GetLastError());
    return false;
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = Reason(GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = "it is a link, not a folder";
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = "it is not a folder";
    return false;
  }
  m_wide = wide;
  m_path = parent.PathOf(name);
  m_handle = 1;
  return true;
}

void RemoveEmptyChild(const Folder &parent, const std::string &name) {
  const std::wstring wide = parent.m_wide + L"\\" + Widen(name, CP_UTF8);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  // RemoveDirectoryW removes only an empty folder; a link to a folder it
  // would remove as well, so a link is left.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    RemoveDirectoryW(wide.c_str());
}

std::optional<FileId> IdOf(const std::string &path) {
  HANDLE file =
      CreateFileW(Widen(path, CP_ACP).c_str(), 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  const bool ok = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  if (!ok)
    return std::nullopt;
  return FileId{info.dwVolumeSerialNumber,
                (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

bool CutBack(std::FILE *file, uint64_t size) {
  return _chsize_s(_fileno(file), static_cast<long long>(size)) == 0;
}

bool Folder::IsOpen() const { return m_handle >= 0; }

std::string Folder::PathOf(const std::string &name) const {
  if (!m_path.empty() && (m_path.back() == '\\' || m_path.back() == '/'))
    return m_path + name;
  return m_path + "\\" + name;
}

bool NamesCountUtf16Units() { return true; }

bool MakeFolders(const std::string &path, std::string &error) {
  const std::wstring wide = Widen(path, CP_ACP);
  for (size_t at = 0; at <= wide.size(); ++at) {
    if (at != wide.size() && wide[at] != L'\\' && wide[at] != L'/')
      continue;
    const std::wstring partial = wide.substr(0, at);
    if (partial.empty() || partial.back() == L':')
      continue;
    if (!CreateDirectoryW(partial.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      error = Reason(GetLastError());
      return false;
    }
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = Reason(ERROR_DIRECTORY);
    return false;
  }
  return true;
}

PathKind KindOf(const std::string &path) {
  const DWORD attributes = GetFileAttributesW(Widen(path, CP_ACP).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return PathKind::Missing;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return PathKind::Link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder
                                                      : PathKind::Other;
}

NewFile::~NewFile() { Remove(); }

CreateResult NewFile::Create(const Folder &folder, const std::string &name,
                             std::string &error) {
  Remove();
  // An emergency exit (on the console's thread) waits until the file is
  // made and its path registered, so that it never reads a path half
  // written nor misses a file made.
  const HeldExit held;
  const std::wstring path = folder.m_wide + L"\\" + Widen(name, CP_UTF8);
  CreateResult result;
  HANDLE file = CreateNew(path, FILE_SHARE_DELETE, error, result);
  if (file == INVALID_HANDLE_VALUE)
    return result;
  m_handle = reinterpret_cast<intptr_t>(file);
  m_folder = &folder;
  m_name = name;
  if (path.size() < sizeof(g_unfinished) / sizeof(g_unfinished[0])) {
    InterlockedExchange(&g_hasUnfinished, 0);
    std::wmemcpy(g_unfinished, path.c_str(), path.size() + 1);
    InterlockedExchange(&g_hasUnfinished, 1);
  }
  return CreateResult::Created;
}

bool NewFile::Write(const void *data, size_t count, std::string &error) {
  const char *p = static_cast<const char *>(data);
  HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  while (count != 0) {
    DWORD written;
    if (!WriteHeld(file, p, count, written, error))
      return false;
    p += written;
    count -= written;
  }
  return true;
}

void NewFile::SetModifiedTime(int64_t utcSeconds) {
  // FILETIME counts 100 ns from 1601.
  const uint64_t ticks = (uint64_t(utcSeconds) + 11644473600ull) * 10000000ull;
  FILETIME time;
  time.dwLowDateTime = DWORD(ticks);
  time.dwHighDateTime = DWORD(ticks >> 32);
  SetFileTime(reinterpret_cast<HANDLE>(m_handle), nullptr, nullptr, &time);
}

bool NewFile::Finish(std::string &error) {
  HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  m_handle = -1;
  if (!CloseHandle(file)) {
    error = Reason(GetLastError());
    InterlockedExchange(&g_hasUnfinished, 0);
    DeleteFileW((m_folder->m_wide + L"\\" + Widen(m_name, CP_UTF8)).c_str());
    return false;
  }
  return true;
}

void NewFile::Keep() { InterlockedExchange(&g_hasUnfinished, 0); }

void NewFile::Remove() {
  if (m_handle < 0)
    return;
  InterlockedExchange(&g_hasUnfinished, 0);
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
  DeleteFileW((m_folder->m_wide + L"\\" + Widen(m_name, CP_UTF8)).c_str());
}

AppendFile::~AppendFile() { Close(); }

CreateResult AppendFile::Create(const Folder &folder, const std::string &name,
                                std::string &error) {
  Close();
  const std::wstring path = folder.m_wide + L"\\" + Widen(name, CP_UTF8);
  CreateResult result;
  HANDLE file =
      CreateNew(path, FILE_SHARE_READ | FILE_SHARE_DELETE, error, result);
  if (file == INVALID_HANDLE_VALUE)
    return result;
  m_handle = reinterpret_cast<intptr_t>(file);
  m_folder = &folder;
  m_name = name;
  m_size = 0;
  m_begin = 0;
  return CreateResult::Created;
}

void AppendFile::Begin() {
  m_begin = m_size;
  InterlockedExchange(&g_hasAppend, 0);
  const std::wstring path = m_folder->m_wide + L"\\" + Widen(m_name, CP_UTF8);
  if (path.size() < sizeof(g_appendPath) / sizeof(g_appendPath[0])) {
    g_appendHandle = reinterpret_cast<HANDLE>(m_handle);
    g_appendBegin = LONGLONG(m_begin);
    std::wmemcpy(g_appendPath, path.c_str(), path.size() + 1);
    InterlockedExchange(&g_hasAppend, 1);
  }
}

bool AppendFile::Write(const void *data, size_t count, std::string &error) {
  const char *p = static_cast<const char *>(data);
  HANDLE file = reinterpret_cast<HANDLE>(m_handle);
  while (count != 0) {
    DWORD written;
    if (!WriteHeld(file, p, count, written, error))
      return false;
    p += written;
    count -= written;
    m_size += written;
  }
  return true;
}

void AppendFile::Keep() {
  InterlockedExchange(&g_hasAppend, 0);
  m_begin = m_size;
}

bool AppendFile::Undo(std::string &error) {
  // Neither this cut nor the exit's runs under the other (see HeldExit).
  const HeldExit held;
  InterlockedExchange(&g_hasAppend, 0);
  if (!CutAt(reinterpret_cast<HANDLE>(m_handle), LONGLONG(m_begin))) {
    error = Reason(GetLastError());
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
  InterlockedExchange(&g_hasAppend, 0);
  CloseHandle(reinterpret_cast<HANDLE>(m_handle));
  m_handle = -1;
  if (m_size == 0)
    DeleteFileW((m_folder->m_wide + L"\\" + Widen(m_name, CP_UTF8)).c_str());
}

} // namespace host
