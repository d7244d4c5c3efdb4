// Linux body of the platform's processor query: whether the 256-bit vector
// instructions may be used.
#include "platform/win32.h"

bool zervo::platform::Has256BitVectors() {
#if defined(__x86_64__) || defined(__i386__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
