// SHA-256 for the tests, through the host's own implementation.
#include "support/Sha256.h"

#include "write/Sha256.h"

namespace zt {

std::string Sha256Hex(const std::string &bytes) {
  zervo::write::Sha256 sha;
  sha.Update(bytes.data(), bytes.size());
  return sha.Hex();
}

} // namespace zt
