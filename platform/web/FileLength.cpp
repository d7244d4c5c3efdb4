// WebAssembly body of the length of an open file (OpenFileLength): a page
// opens files and blobs, never a device, so the length is the size.
#include <sys/stat.h>

#include "platform/linux/Handles.h"

namespace zervo::platform::linux_body {

int64_t OpenFileLength(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0)
    return -1;
  return st.st_size;
}

} // namespace zervo::platform::linux_body
