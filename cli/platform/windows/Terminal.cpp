// Windows body of the host's terminal check: a console of our own.
#include <windows.h>

#include "platform/HostPlatform.h"

namespace host {

bool StandardErrorIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

bool StandardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool HasConsoleOfItsOwn() {
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) == 1;
}

} // namespace host
