// libFuzzer target: the MBX record scan over arbitrary folder bytes.
#include "FuzzRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzOneRecovery(data, size, ".mbx");
  return 0;
}
