// The search of a byte range for the positions where one 32-bit
// little-endian word begins, 16 positions per step where SSE2 is at hand.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "io/LittleEndian.h"

// The first i below `count` with ReadLE32(bytes + i) == word; `count` when
// there is none. Reads bytes[0, count + 3).
inline size_t FindWord32(const uint8_t *bytes, size_t count, uint32_t word) {
  size_t i = 0;
#if defined(__SSE2__)
  // Byte k of the word compared at every position at once: a position
  // matches when all four comparisons hold there.
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(word));
  const __m128i b1 = _mm_set1_epi8(static_cast<char>(word >> 8));
  const __m128i b2 = _mm_set1_epi8(static_cast<char>(word >> 16));
  const __m128i b3 = _mm_set1_epi8(static_cast<char>(word >> 24));
  const auto load = [bytes](size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + at));
  };
  for (; i + 16 <= count; i += 16) {
    const __m128i match = _mm_and_si128(
        _mm_and_si128(_mm_cmpeq_epi8(load(i), b0),
                      _mm_cmpeq_epi8(load(i + 1), b1)),
        _mm_and_si128(_mm_cmpeq_epi8(load(i + 2), b2),
                      _mm_cmpeq_epi8(load(i + 3), b3)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(match));
    if (mask != 0)
      return i + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  for (; i < count; ++i)
    if (ReadLE32(bytes + i) == word)
      return i;
  return count;
}
