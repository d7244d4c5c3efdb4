// A sparse disk image a little larger than 4 GiB with messages of every
// scan on both sides of the 4 GiB boundary: a DBX engine-layout chain, a
// live-layout chain and an MBX record in each of three regions, one before
// the boundary, one across it (chains whose head lies before it and whose
// second block lies after it, a record header that straddles it) and one
// after it, all at odd positions. Only the regions are written; the rest
// of the file is a hole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

struct ImageMessages {
  // The message texts of each scan, in the order of the regions.
  std::vector<std::string> deleted; // engine layout
  std::vector<std::string> held;    // live layout
  std::vector<std::string> mbx;
};

constexpr uint64_t kFourGiB = uint64_t{1} << 32;
constexpr uint64_t kImageLength = kFourGiB + 0x200000;

// Makes the image at `path`; the subjects are "<Scan> before", "<Scan>
// across" and "<Scan> after" with Scan one of Deleted, Held and Mbx.
ImageMessages MakeImagePastFourGiB(const std::string &path);

} // namespace zt
