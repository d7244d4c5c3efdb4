// A scan's progress value at every position without a division at every
// position. The value never falls as the position grows, so it is worked
// out anew only at the first position where it grows, which is found by
// bisection over the same formula: some 50 to 100 times 32 evaluations in
// a whole scan, and the value sent at every position is exactly the
// formula's.
#pragma once

#include <cstdint>

// `Progress(next, length)` is the scan's formula for the value after the
// position before `next`.
template <uint8_t (*Progress)(uint64_t next, uint64_t length)>
class ProgressSteps {
public:
  static constexpr uint64_t kLast32BitNext = uint64_t{1} << 32;

  // At divides by `length`: it is called only when that is not 0. `last`
  // is the last `next` after which the scan sends progress: 2^32 for a walk
  // of 32-bit positions.
  explicit ProgressSteps(uint64_t length, uint64_t last = kLast32BitNext)
      : m_length(length), m_last(length < last ? length : last) {}

  // Progress(next, length), for positions that never fall, from 1 to at
  // most the length and `last`.
  uint8_t At(uint64_t next) {
    if (next >= m_changesAt)
      Step(next);
    return m_value;
  }

  // The first position after the last At whose value differs.
  uint64_t ChangesAt() const { return m_changesAt; }

private:
  // Out of line, so that the test above is all that every position costs.
  __attribute__((noinline)) void Step(uint64_t next) {
    m_value = Progress(next, m_length);
    m_changesAt = FirstChangeAfter(next);
  }

  // The first position after `from` whose value is not m_value, the value
  // at `from`; m_last + 1 when no position up to m_last has another.
  uint64_t FirstChangeAfter(uint64_t from) const {
    uint64_t same = from, other = m_last + 1;
    while (other - same > 1) {
      const uint64_t middle = same + (other - same) / 2;
      if (Progress(middle, m_length) == m_value)
        same = middle;
      else
        other = middle;
    }
    return other;
  }

  const uint64_t m_length;
  const uint64_t m_last;
  uint64_t m_changesAt = 0;
  uint8_t m_value = 0;
};
