// Windows body of the platform extras: the module that holds the string
// table, the active code page, the length of a disk, and fault seams that
// Windows cannot offer.
#include "platform/win32.h"

#include <winioctl.h>

namespace zervo::platform {

HINSTANCE ResourceModule() {
  static HMODULE module = [] {
    HMODULE found = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ResourceModule), &found);
    return found;
  }();
  return module;
}

bool IsLeadByte(unsigned char c) { return c >= 0x80 && IsDBCSLeadByte(c); }

void WillRead(HANDLE, uint64_t, uint64_t) {}

bool Has256BitVectors() { return false; }

bool QueryDeviceLength(HANDLE file, uint64_t &length) {
  GET_LENGTH_INFORMATION info = {};
  DWORD returned = 0;
  if (GetFileType(file) != FILE_TYPE_DISK ||
      !DeviceIoControl(file, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &info,
                       sizeof(info), &returned, nullptr))
    return false;
  length = static_cast<uint64_t>(info.Length.QuadPart);
  return true;
}

bool SelectCodePageForTest(unsigned) { return false; }

bool InjectUnreadableRange(const char *, uint64_t, uint64_t) { return false; }
bool InjectDiskFull(const char *, uint64_t) { return false; }
bool InjectOpenFailure(const char *, uint32_t) { return false; }
void ClearInjectedFaults() {}
bool FaultSeamAvailable() { return false; }
bool UseMemoryFolder(const char *) { return false; }
bool ForEachMemoryEntry(const char *,
                        void (*)(const char *, bool, uint64_t, void *),
                        void *) {
  return false;
}

} // namespace zervo::platform
