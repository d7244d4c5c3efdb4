// Linux body of the length of an open file (OpenFileLength): a block
// device's size comes from the device itself.
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "platform/linux/Handles.h"

namespace zervo::platform::linux_body {

int64_t OpenFileLength(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return -1;
  if (!S_ISBLK(st.st_mode))
    return st.st_size;
  uint64_t bytes = 0;
  if (ioctl(fd, BLKGETSIZE64, &bytes) != 0)
    return -1;
  return static_cast<int64_t>(bytes);
}

} // namespace zervo::platform::linux_body
