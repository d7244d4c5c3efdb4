// Windows body of the test programs' process calls (see Processes.h): a
// child made with CreateProcessA, its standard handles the named files.
#include "support/Processes.h"

#include "platform/win32.h"

namespace zt {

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
  // Under wine on a loaded machine a start now and then fails for no
  // reason of the program's; it is tried again, twice at most. A program
  // that is not there fails at once.
  BOOL ok = FALSE;
  for (int tries = 0; tries < 3 && !ok; ++tries) {
    if (tries != 0)
      Sleep(250);
    ok = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0,
                        nullptr, workingDir, &startup, &info);
    if (!ok && (GetLastError() == ERROR_FILE_NOT_FOUND ||
                GetLastError() == ERROR_PATH_NOT_FOUND))
      break;
  }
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

} // namespace zt
