// Child processes for the tests that run a program as a person would: start
// it with its output going to files, wait for its exit status, interrupt it.
// One body per system, chosen by tests/CMakeLists.txt.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

// Starts a program with `args` (args[0] is its path) in the folder
// `workingDir` (null: this process's), its standard output and error
// written to the named files and its standard input empty. Returns a
// process id, 0 on failure.
uint64_t StartProgram(const std::vector<std::string> &args,
                      const char *workingDir, const char *stdoutPath,
                      const char *stderrPath);
// Waits for a program started by StartProgram; its exit status, or -1.
int WaitProgram(uint64_t process);
// Sends the program an interrupt (Ctrl-C); false where that cannot be done
// (CanInterruptPrograms tells beforehand).
bool InterruptProgram(uint64_t process);
bool CanInterruptPrograms();

} // namespace zt
