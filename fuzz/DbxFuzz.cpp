// libFuzzer target: the DBX scan (chain heads, walks and extraction) over
// arbitrary folder bytes, in both block layouts: the engine's own, which the
// exported entry reads, and the live one, which the command-line host reads
// as well.
#include <initializer_list>

#include "FuzzRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (BlockLayout layout : {BlockLayout::Engine, BlockLayout::Live}) {
    RunOptions options;
    options.layout = layout;
    FuzzOneRecovery(data, size, ".dbx", options);
  }
  return 0;
}
