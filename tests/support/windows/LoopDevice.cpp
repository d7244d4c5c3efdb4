// Windows body of the loop device: none (a virtual disk needs a driver and
// an administrator); the tests that need one skip.
#include "support/LoopDevice.h"

namespace zt {

LoopDevice::LoopDevice(const std::string &) {}
LoopDevice::~LoopDevice() = default;

} // namespace zt
