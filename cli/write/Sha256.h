// Streaming SHA-256 (FIPS 180-4). Our own, because the Windows cross build
// has no packaged crypto library to link; the tests use the same code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zervo::write {

class Sha256 {
public:
  using Digest = std::array<unsigned char, 32>;

  Sha256() { Reset(); }

  // Starts a new digest, forgetting every byte given so far.
  void Reset();
  // Adds `size` bytes; pieces of any size, in order, give the digest of
  // their concatenation.
  void Update(const void *data, size_t size);
  // The digest of every byte given since construction or the last Reset.
  // Leaves the object as it was, so more bytes may follow and Final may be
  // asked again.
  Digest Final() const;
  // Final() as 64 lower-case hex digits.
  std::string Hex() const;

private:
  uint32_t m_state[8];
  unsigned char m_block[64]; // the bytes of the block not yet compressed
  size_t m_blockUsed;
  uint64_t m_total; // bytes given in all
};

} // namespace zervo::write
