// Internal to the Linux body: the memory folder, a folder whose files and
// subfolders live in this process's memory instead of on a disk (for the
// fuzz targets, which run a recovery per input and must not pay the file
// system for it). While one is set, every path call of this layer whose
// absolute path lies inside it acts on the memory folder, and every handle
// opened there reads and writes memory. Outside it nothing changes.
//
// What a memory file keeps: its bytes and its times. Share modes and range
// locks are not enforced between handles of a memory file (one process,
// one caller), and a memory folder has no links or permissions. The first
// write past a size of 1 GiB fails with ERROR_DISK_FULL.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32.h"

namespace zervo::platform::linux_body {

struct FileFacts;

struct MemoryFile {
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  FILETIME creation = {};
  FILETIME lastWrite = {};
};

// One open of a memory file: what duplicated handles share, as they share
// an open file description on disk.
struct MemoryOpen {
  std::shared_ptr<MemoryFile> file;
  uint64_t position = 0;
};

// Whether a memory folder is set at all: one relaxed load.
bool MemoryFolderSet();

// Whether `path` (a mapped path) lies inside the memory folder; `absolute`
// gets its absolute form when it does.
bool InMemoryFolder(const std::string &path, std::string &absolute);

// Opens or creates the memory file `absolute` by a creation disposition
// (truncating as it asks); `existed` tells whether it was there. Null with
// the Win32 error in `error` when it cannot.
std::shared_ptr<MemoryOpen> OpenMemoryFile(const std::string &absolute,
                                           DWORD creation, bool &existed,
                                           DWORD &error);

// The facts of a memory file or folder: 0, or the error for a path that
// names nothing.
DWORD QueryMemoryPath(const std::string &absolute, FileFacts &facts);
// Of an open memory file.
void QueryMemoryFile(MemoryFile &file, FileFacts &facts);

// The path calls inside the memory folder; each returns 0 or the Win32
// error that Windows would give.
DWORD DeleteMemoryFile(const std::string &absolute);
DWORD MakeMemoryFolder(const std::string &absolute);
DWORD RemoveMemoryFolder(const std::string &absolute);
DWORD RenameMemoryFile(const std::string &from, const std::string &to);

// The transfers of a handle on a memory file, at its position.
DWORD ReadMemory(MemoryOpen &open, void *to, DWORD count, DWORD &got);
DWORD WriteMemory(MemoryOpen &open, const void *from, DWORD count);
uint64_t MemoryFileSize(MemoryFile &file);
std::vector<uint8_t> MemoryFileBytes(MemoryFile &file);
void TruncateMemoryFile(MemoryFile &file, uint64_t size);
void SetMemoryLastWrite(MemoryFile &file, FILETIME lastWrite);

// FILETIME now.
FILETIME FileTimeNow();

} // namespace zervo::platform::linux_body
