// The host's streaming SHA-256 against published and independently computed
// digests, fed whole and in pieces that cross the 64-byte blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/Sha256.h"
#include "write/Sha256.h"

namespace {

using zervo::write::Sha256;

std::string Digest(const std::string &bytes, size_t piece) {
  Sha256 sha;
  for (size_t at = 0; at < bytes.size(); at += piece)
    sha.Update(bytes.data() + at, std::min(piece, bytes.size() - at));
  return sha.Hex();
}

TEST(Sha256, MatchesKnownDigestsInPiecesOfAnySize) {
  // The FIPS 180-2 examples, then lengths on each side of the point where
  // the padding needs a second block (56) and of the block size (64).
  const struct {
    std::string bytes;
    const char *hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string(55, 'a'),
       "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'),
       "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(63, 'a'),
       "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
      {std::string(64, 'a'),
       "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'),
       "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(119, 'a'),
       "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
      {std::string(120, 'a'),
       "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.bytes.size());
    for (size_t piece : {size_t(1), size_t(7), size_t(63), size_t(64),
                         size_t(65), c.bytes.size() + 1})
      EXPECT_EQ(Digest(c.bytes, piece), c.hex) << "pieces of " << piece;
    EXPECT_EQ(zt::Sha256Hex(c.bytes), c.hex);
  }
}

TEST(Sha256, FinalLeavesTheDigestOpenAndResetStartsAgain) {
  Sha256 sha;
  sha.Update("ab", 2);
  const Sha256::Digest first = sha.Final();
  EXPECT_EQ(sha.Final(), first);
  EXPECT_EQ(first[0], 0xfb); // SHA-256("ab") begins fb8e20fc
  sha.Update("c", 1);
  EXPECT_EQ(sha.Hex(),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  sha.Reset();
  EXPECT_EQ(sha.Hex(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace
