// Sources that the benchmarks share (see BenchSupport.h).
#include "BenchSupport.h"

#include <cstdint>
#include <fstream>

namespace zervo::bench {

void WriteMbxSource(const std::string &path,
                    const std::vector<std::string> &messages) {
  std::string bytes(0x3C, '\0');
  for (const std::string &text : messages) {
    const uint32_t words[4] = {0x7F007F00u, 0, uint32_t(16 + text.size()),
                               uint32_t(text.size())};
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>(w >> (8 * i));
    bytes += text;
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace zervo::bench
