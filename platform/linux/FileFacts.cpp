// Linux body of the facts of a file (QueryFile) that the file and folder
// calls report: what statx gives, the birth time where the file system
// keeps one.
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/linux/Handles.h"

namespace zervo::platform::linux_body {

namespace {

FILETIME FileTimeOf(const struct statx_timestamp &t) {
  return FileTimeOfUnix(t.tv_sec, t.tv_nsec);
}

} // namespace

bool QueryFile(int fd, const char *path, FileFacts &facts) {
  struct statx sx;
  const int done =
      path == nullptr
          ? statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx)
          : statx(AT_FDCWD, path, 0, STATX_BASIC_STATS | STATX_BTIME, &sx);
  if (done != 0)
    return false;
  facts.isDirectory = S_ISDIR(sx.stx_mode);
  facts.size = sx.stx_size;
  facts.creation =
      FileTimeOf((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
  facts.lastAccess = FileTimeOf(sx.stx_atime);
  facts.lastWrite = FileTimeOf(sx.stx_mtime);
  facts.attributes = AttributesOfMode(sx.stx_mode);
  return true;
}

} // namespace zervo::platform::linux_body
