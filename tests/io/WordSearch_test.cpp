// The word search against a plain position-by-position search: words and
// near misses (the first two bytes, or three, of the word) at every place of
// ranges of every length up to a few steps, several to one step; and the
// search for the scans' three words at once, each at its distance from the
// position, against the same.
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

TEST(WordSearch, FindsTheFirstPlaceOfAnyWordAsAPlainSearchDoes) {
  // The words of the walk of every scan: an MBX marker at +0, a live head
  // at +4, an engine head at +8.
  const WordAt words[] = {{0x7F007F00u, 0}, {0x200u, 4}, {528u, 8}};
  std::mt19937 random(7);
  for (size_t count = 0; count <= 200; ++count) {
    for (int round = 0; round < 8; ++round) {
      std::vector<uint8_t> bytes(count + 3 + 8);
      for (uint8_t &b : bytes)
        b = round % 2 == 0 ? static_cast<uint8_t>(random()) : 0;
      for (int k = 0; k < 1 + round; ++k) {
        const WordAt &w = words[random() % 3];
        Put(bytes, random() % bytes.size(), w.word, 2 + random() % 2);
      }
      // Perhaps whole words, of one kind or several, anywhere: also before
      // the first position, where a later word's position comes first.
      for (int k = 0; k < round / 2 && count != 0; ++k) {
        const WordAt &w = words[random() % 3];
        Put(bytes, random() % (count + w.offset), w.word, 4);
      }
      size_t expected = count;
      for (size_t i = 0; i < count && expected == count; ++i)
        for (const WordAt &w : words)
          if (ReadLE32(bytes.data() + i + w.offset) == w.word)
            expected = i;
      ASSERT_EQ(FindAnyWord32(bytes.data(), count, words), expected)
          << "count " << count << ", round " << round;
      // The 16-position steps alone, where the 256-bit ones are used.
      ASSERT_EQ(FindAnyWord32Narrow(bytes.data(), count, words), expected)
          << "count " << count << ", round " << round;
    }
  }
}

} // namespace
