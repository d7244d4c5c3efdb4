// libFuzzer target: the exported entry's run with real files: the folder
// file, the temporary files and the messages on disk, for the paths that
// only a file system takes (the copy through a hidden file beside its
// target, file times, names the file system refuses). The input's last
// byte picks the folder's kind (its name's extension), as a caller of the
// entry would; slower than the targets that run in memory.
#include "FuzzRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const bool mbx = size != 0 && (data[size - 1] & 1) != 0;
  FuzzOneRecovery(data, size, mbx ? ".mbx" : ".dbx", RunOptions(),
                  FuzzStorage::Disk);
  return 0;
}
