// Windows body of the platform extras: the module that holds the string
// table, the active code page, and fault seams that Windows cannot offer.
#include "platform/win32.h"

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

bool SelectCodePageForTest(unsigned) { return false; }

bool InjectUnreadableRange(const char *, uint64_t, uint64_t) { return false; }
bool InjectDiskFull(const char *, uint64_t) { return false; }
bool InjectOpenFailure(const char *, uint32_t) { return false; }
void ClearInjectedFaults() {}
bool FaultSeamAvailable() { return false; }

} // namespace zervo::platform
