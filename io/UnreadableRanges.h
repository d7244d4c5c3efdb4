// The pieces of a source that could not be read, which the cached reader
// delivered as zeros: kept as ranges of the source, merged where they
// overlap or touch, with their total. Readers on several threads may add to
// one record; a piece is added only where a read failed, so the lock is
// taken only on that rare path, and a reader of the record asks first
// whether it holds anything, without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class UnreadableRanges {
public:
  struct Range {
    uint64_t offset;
    uint64_t bytes;
    bool operator==(const Range &other) const {
      return offset == other.offset && bytes == other.bytes;
    }
  };

  UnreadableRanges() = default;
  UnreadableRanges(const UnreadableRanges &) = delete;
  UnreadableRanges &operator=(const UnreadableRanges &) = delete;

  // Records the `bytes` bytes from `offset` (nothing for 0).
  void Add(uint64_t offset, uint64_t bytes);
  // Forgets every range.
  void Clear();

  // Whether any byte is recorded. Without the lock: a piece that this
  // thread added shows at once.
  bool Empty() const { return m_bytes.load(std::memory_order_acquire) == 0; }
  // The bytes recorded, and the ranges they make.
  uint64_t Bytes() const { return m_bytes.load(std::memory_order_acquire); }
  size_t Count() const;
  // The first `count` ranges (or fewer), from the lowest offset on.
  std::vector<Range> First(size_t count) const;
  // How many of the `bytes` bytes from `offset` are recorded.
  uint64_t BytesIn(uint64_t offset, uint64_t bytes) const;

private:
  mutable std::mutex m_lock;
  std::map<uint64_t, uint64_t> m_ranges; // offset -> end, none touching
  std::atomic<uint64_t> m_bytes{0};
};
