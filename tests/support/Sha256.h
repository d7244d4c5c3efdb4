// SHA-256 of a byte string, as lower-case hex, for comparing recovered
// messages with digests measured elsewhere.
#pragma once

#include <string>

namespace zt {

std::string Sha256Hex(const std::string &bytes);

} // namespace zt
