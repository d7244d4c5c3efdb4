// WebAssembly body of the facts of a file (QueryFile): what stat gives, for
// Emscripten has no statx. Its file systems keep no birth time, so the
// creation time is the last status change, as on a Linux file system that
// keeps none.
#include <sys/stat.h>

#include "platform/linux/Handles.h"

namespace zervo::platform::linux_body {

bool QueryFile(int fd, const char *path, FileFacts &facts) {
  struct stat st;
  if ((path == nullptr ? fstat(fd, &st) : stat(path, &st)) != 0)
    return false;
  facts.isDirectory = S_ISDIR(st.st_mode);
  facts.size = st.st_size;
  facts.creation = FileTimeOfUnix(st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  facts.lastAccess = FileTimeOfUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  facts.lastWrite = FileTimeOfUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  facts.attributes = AttributesOfMode(st.st_mode);
  return true;
}

} // namespace zervo::platform::linux_body
