// The search of a byte range for the positions where one 32-bit
// little-endian word begins, 64 positions per step where SSE2 is at hand,
// and for the positions that carry any of several words, each at its own
// distance from the position, in one pass.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/LittleEndian.h"
#include "platform/win32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZERVO_WORD_SEARCH_256 1
#endif

// One word of a search for several: `word` standing `offset` bytes after
// the position.
struct WordAt {
  uint32_t word;
  uint32_t offset;
};

// Whether the bytes at `at` carry any of the words.
template <size_t N>
inline bool CarriesAnyWord(const uint8_t *bytes, size_t at,
                           const WordAt (&words)[N]) {
  for (size_t k = 0; k < N; ++k)
    if (ReadLE32(bytes + at + words[k].offset) == words[k].word)
      return true;
  return false;
}

// FindAnyWord32 (below) 16 positions a step.
template <size_t N>
inline size_t FindAnyWord32Narrow(const uint8_t *bytes, size_t count,
                                  const WordAt (&words)[N]) {
  const auto carries = [&](size_t at) {
    return CarriesAnyWord(bytes, at, words);
  };
  size_t i = 0;
#if defined(__SSE2__)
  // Each word's first two bytes are compared at 16 positions at once; the
  // few positions where those of any word match are tested in full. Four
  // such steps share one branch.
  __m128i first[N], second[N];
  for (size_t k = 0; k < N; ++k) {
    first[k] = _mm_set1_epi8(static_cast<char>(words[k].word));
    second[k] = _mm_set1_epi8(static_cast<char>(words[k].word >> 8));
  }
  const auto pairs = [&](size_t at) {
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < N; ++k) {
      const uint8_t *b = bytes + at + words[k].offset;
      any = _mm_or_si128(
          any, _mm_and_si128(
                   _mm_cmpeq_epi8(
                       _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)),
                       first[k]),
                   _mm_cmpeq_epi8(_mm_loadu_si128(
                                      reinterpret_cast<const __m128i *>(b + 1)),
                                  second[k])));
    }
    return any;
  };
  const auto test = [&](size_t at, unsigned mask, size_t &found) {
    for (; mask != 0; mask &= mask - 1) {
      const size_t j = at + static_cast<size_t>(__builtin_ctz(mask));
      if (carries(j)) {
        found = j;
        return true;
      }
    }
    return false;
  };
  size_t found = count;
  for (; i + 64 <= count; i += 64) {
    const __m128i m0 = pairs(i), m1 = pairs(i + 16), m2 = pairs(i + 32),
                  m3 = pairs(i + 48);
    if (_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3))) == 0)
      continue;
    if (test(i, static_cast<unsigned>(_mm_movemask_epi8(m0)), found) ||
        test(i + 16, static_cast<unsigned>(_mm_movemask_epi8(m1)), found) ||
        test(i + 32, static_cast<unsigned>(_mm_movemask_epi8(m2)), found) ||
        test(i + 48, static_cast<unsigned>(_mm_movemask_epi8(m3)), found))
      return found;
  }
  for (; i + 16 <= count; i += 16)
    if (test(i, static_cast<unsigned>(_mm_movemask_epi8(pairs(i))), found))
      return found;
#endif
  for (; i < count; ++i)
    if (carries(i))
      return i;
  return count;
}

// The first i below `count` with ReadLE32(bytes + i) == word; `count` when
// there is none. Reads bytes[0, count + 3).
inline size_t FindWord32(const uint8_t *bytes, size_t count, uint32_t word) {
  const WordAt words[1] = {{word, 0}};
  return FindAnyWord32Narrow(bytes, count, words);
}

#if defined(ZERVO_WORD_SEARCH_256)
// FindAnyWord32 (below) with 256-bit vectors, 64 positions a step; the
// last fewer than 64 positions 16 a step. Only where the platform says the
// processor has them and they may be used.
template <size_t N>
__attribute__((target("avx2"))) size_t
FindAnyWord32Wide(const uint8_t *bytes, size_t count,
                  const WordAt (&words)[N]) {
  size_t i = 0;
  for (; i + 64 <= count; i += 64) {
    __m256i low = _mm256_setzero_si256(), high = _mm256_setzero_si256();
    for (size_t k = 0; k < N; ++k) {
      const uint8_t *b = bytes + i + words[k].offset;
      const __m256i first = _mm256_set1_epi8(static_cast<char>(words[k].word));
      const __m256i second =
          _mm256_set1_epi8(static_cast<char>(words[k].word >> 8));
      low = _mm256_or_si256(
          low,
          _mm256_and_si256(
              _mm256_cmpeq_epi8(
                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b)),
                  first),
              _mm256_cmpeq_epi8(
                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + 1)),
                  second)));
      high = _mm256_or_si256(
          high,
          _mm256_and_si256(
              _mm256_cmpeq_epi8(
                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + 32)),
                  first),
              _mm256_cmpeq_epi8(
                  _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + 33)),
                  second)));
    }
    uint64_t mask = uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(low))) |
                    uint64_t(static_cast<uint32_t>(_mm256_movemask_epi8(high)))
                        << 32;
    for (; mask != 0; mask &= mask - 1) {
      const size_t j = i + static_cast<size_t>(__builtin_ctzll(mask));
      if (CarriesAnyWord(bytes, j, words))
        return j;
    }
  }
  return i + FindAnyWord32Narrow(bytes + i, count - i, words);
}
#endif

// The first i below `count` with ReadLE32(bytes + i + words[k].offset) ==
// words[k].word for some k; `count` when there is none. Reads bytes[0,
// count + 3 + the largest offset). The bytes are passed over once for all
// the words, not once a word: with 256-bit vectors where the platform
// allows them, else with SSE2 where it is at hand.
template <size_t N>
inline size_t FindAnyWord32(const uint8_t *bytes, size_t count,
                            const WordAt (&words)[N]) {
#if defined(ZERVO_WORD_SEARCH_256)
  static const bool wide = zervo::platform::Has256BitVectors();
  if (wide && count >= 64)
    return FindAnyWord32Wide(bytes, count, words);
#endif
  return FindAnyWord32Narrow(bytes, count, words);
}
