// Linux body of the test programs' process calls (see Processes.h): a
// child made with posix_spawn, an interrupt sent as SIGINT.
#include "support/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace zt {

// Returns the child's pid widened to 64 bits, or 0 when `args` is empty or posix_spawn fails;
// args[0] must be a path, since posix_spawn does not search PATH.
uint64_t StartProgram(const std::vector<std::string> &args,
                      const char *workingDir, const char *stdoutPath,
                      const char *stderrPath) {
  if (args.empty())
    return 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input comes from /dev/null, so a child that reads it gets end of file at once; both
  // output files are created or truncated with mode 0644.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, stdoutPath,
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, stderrPath,
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (workingDir != nullptr)
    posix_spawn_file_actions_addchdir_np(&actions, workingDir);
  // The pointers point into `args`, which outlives the posix_spawn call; the cast only matches
  // posix_spawn's parameter type, and the trailing null ends the list.
  std::vector<char *> argv;
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(),
                       environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? static_cast<uint64_t>(pid) : 0;
}

// Blocks until the child ends and reaps it; -1 when waitpid fails or when the child ended by a
// signal (as after an unhandled SIGINT) rather than by exiting.
int WaitProgram(uint64_t process) {
  int status = 0;
  if (waitpid(static_cast<pid_t>(process), &status, 0) < 0)
    return -1;
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  return -1;
}

bool CanInterruptPrograms() { return true; }

bool InterruptProgram(uint64_t process) {
  // True only means the signal was delivered, not that the child has stopped.
  return kill(static_cast<pid_t>(process), SIGINT) == 0;
}

} // namespace zt
