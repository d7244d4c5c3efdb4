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

unsigned ActiveCodePage() { return GetACP(); }

bool SelectCodePageForTest(unsigned) { return false; }

bool InjectUnreadableRange(const char *, uint64_t, uint64_t) { return false; }
bool InjectDiskFull(const char *, uint64_t) { return false; }
bool InjectOpenFailure(const char *, uint32_t) { return false; }
void ClearInjectedFaults() {}
bool FaultSeamAvailable() { return false; }

} // namespace zervo::platform

namespace zervo::platform {

namespace {

// Quotes one argument by the rules the C run-time uses to split a command
// line.
std::string QuoteArgument(const std::string &arg) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');
  return out + "\"";
}

HANDLE OpenForChild(const char *path, bool write) {
  SECURITY_ATTRIBUTES security = {sizeof(security), nullptr, TRUE};
  return CreateFileA(path, write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                     write ? CREATE_ALWAYS : OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

uint64_t StartProgram(const std::vector<std::string> &args,
                      const char *workingDir, const char *stdoutPath,
                      const char *stderrPath) {
  if (args.empty())
    return 0;
  std::string commandLine;
  for (const std::string &a : args)
    commandLine += (commandLine.empty() ? "" : " ") + QuoteArgument(a);
  HANDLE in = OpenForChild("NUL", false);
  HANDLE out = OpenForChild(stdoutPath, true);
  HANDLE err = OpenForChild(stderrPath, true);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION info = {};
  BOOL ok = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                           nullptr, workingDir, &startup, &info);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!ok)
    return 0;
  CloseHandle(info.hThread);
  return reinterpret_cast<uint64_t>(info.hProcess);
}

int WaitProgram(uint64_t process) {
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  DWORD status = 0;
  if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(handle, &status)) {
    CloseHandle(handle);
    return -1;
  }
  CloseHandle(handle);
  return static_cast<int>(status);
}

// A console control event reaches a whole process group, not one child:
// tests that need it run on Linux.
bool InterruptProgram(uint64_t) { return false; }
bool CanInterruptPrograms() { return false; }

} // namespace zervo::platform
