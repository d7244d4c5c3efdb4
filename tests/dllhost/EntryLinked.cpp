// The entry linked in from the engine, for the native run of the host.
#include "DllEntry.h"
#include "driver/ZervoEntry.h"
#include "platform/win32.h"

ZervoRecoverFn LoadZervoEntry() { return &ZervoRecover; }

bool MakeFolder(const char *path) {
  return CreateDirectoryA(path, nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}
