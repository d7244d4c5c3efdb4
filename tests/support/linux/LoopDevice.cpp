// Linux body of the loop device: `losetup --find --show --read-only`, and
// `losetup --detach` of that device at the end.
#include "support/LoopDevice.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace zt {

LoopDevice::LoopDevice(const std::string &image) {
  if (geteuid() != 0)
    return;
  const std::string command =
      "losetup --find --show --read-only '" + image + "' 2>/dev/null";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return;
  char line[256] = {};
  if (std::fgets(line, sizeof(line), pipe) != nullptr)
    m_path = line;
  if (pclose(pipe) != 0)
    m_path.clear();
  while (!m_path.empty() && (m_path.back() == '\n' || m_path.back() == '\r'))
    m_path.pop_back();
}

LoopDevice::~LoopDevice() {
  if (m_path.empty())
    return;
  const std::string command = "losetup --detach '" + m_path + "'";
  if (std::system(command.c_str()) != 0)
    std::fprintf(stderr, "could not detach %s\n", m_path.c_str());
}

} // namespace zt
