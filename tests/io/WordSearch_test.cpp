// The word search against a plain position-by-position search: words and
// near misses (the first two bytes, or three, of the word) at every place of
// ranges of every length up to a few steps, several to one step.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "io/LittleEndian.h"
#include "io/WordSearch.h"

namespace {

size_t PlainFind(const uint8_t *bytes, size_t count, uint32_t word) {
  for (size_t i = 0; i < count; ++i)
    if (ReadLE32(bytes + i) == word)
      return i;
  return count;
}

void Put(std::vector<uint8_t> &bytes, size_t at, uint32_t word, size_t length) {
  for (size_t k = 0; k < length && at + k < bytes.size(); ++k)
    bytes[at + k] = static_cast<uint8_t>(word >> (8 * k));
}

TEST(WordSearch, FindsTheFirstPlaceAsAPlainSearchDoes) {
  std::mt19937 random(5);
  // The words the scans look for; zero bytes are common in real folders.
  for (uint32_t word : {0x7F007F00u, 528u, 0x200u}) {
    for (size_t count = 0; count <= 200; ++count) {
      for (int round = 0; round < 6; ++round) {
        std::vector<uint8_t> bytes(count + 3);
        for (uint8_t &b : bytes)
          b = round % 2 == 0 ? static_cast<uint8_t>(random()) : 0;
        // Near misses at a few places, then perhaps the word itself.
        for (int k = 0; k < 1 + round; ++k)
          Put(bytes, random() % (count + 3), word, 2 + random() % 2);
        if (round >= 2 && count != 0)
          Put(bytes, random() % count, word, 4);
        const size_t expected = PlainFind(bytes.data(), count, word);
        ASSERT_EQ(FindWord32(bytes.data(), count, word), expected)
            << "word " << word << ", count " << count << ", round " << round;
      }
    }
  }
}

TEST(WordSearch, AWordInTheLastThreeBytesOfTheRangeIsFoundOnlyWhereItBegins) {
  // Positions [0, count) are searched; their words reach 3 bytes further.
  std::vector<uint8_t> bytes(64 + 3, 0xAA);
  Put(bytes, 63, 0x7F007F00u, 4);
  EXPECT_EQ(FindWord32(bytes.data(), 64, 0x7F007F00u), 63u);
  EXPECT_EQ(FindWord32(bytes.data(), 63, 0x7F007F00u), 63u);
  EXPECT_EQ(FindWord32(bytes.data(), 0, 0x7F007F00u), 0u);
}

} // namespace
