// A block device over an image file, for the tests of sources that are
// disks: on Linux a loop device attached with losetup (which needs root);
// where that cannot be done, none, and the tests that need one skip.
#pragma once

#include <string>

namespace zt {

class LoopDevice {
public:
  explicit LoopDevice(const std::string &image);
  ~LoopDevice();
  LoopDevice(const LoopDevice &) = delete;
  LoopDevice &operator=(const LoopDevice &) = delete;

  // The device's path ("/dev/loop3"); empty when none could be attached.
  const std::string &path() const { return m_path; }

private:
  std::string m_path;
};

} // namespace zt
