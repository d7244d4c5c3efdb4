// The entry of ZERVO.dll, found as a Windows host finds it: by ordinal 1.
#include "DllEntry.h"
#include "platform/win32.h"

ZervoRecoverFn LoadZervoEntry() {
  HMODULE module = LoadLibraryA("ZERVO.dll");
  if (module == nullptr)
    return nullptr;
  return reinterpret_cast<ZervoRecoverFn>(
      reinterpret_cast<void *>(GetProcAddress(module, MAKEINTRESOURCEA(1))));
}

bool MakeFolder(const char *path) {
  return CreateDirectoryA(path, nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}
