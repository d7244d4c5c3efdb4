// Hash map from a file position to a value: OffsetMap from a 32-bit
// position to a 32-bit value (the exported entry's scan), WideOffsetMap
// from a 64-bit position to a 64-bit value (the scans of 64-bit
// positions). Its bucket rule
// and iteration order are part of the engine's behaviour: the DBX scan
// numbers its messages in the order in which it iterates its heads.
//
//   bucket of key k = (k >> 4) mod bucketCount
//   a new key goes to the head of its bucket's list
//   iteration: buckets in ascending index, each list from its head
//
// So within one bucket the most recently inserted key comes first, and
// assigning to a present key or removing another key changes no order.
// Below 4 GiB both maps order the same keys alike. The bucket count is
// fixed by Reset; the bucket array (4 bytes a bucket) is allocated by the
// first insertion, zeroed by the allocator rather than filled (a bucket
// holds its first entry's index + 1, so 0 is an empty bucket), and only
// the pages that keys reach are ever touched. The entries grow with the
// keys set, 12 bytes each in OffsetMap and 24 in WideOffsetMap (with the
// vector's spare capacity, at most twice that).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

template <class Key, class Value> class BasicOffsetMap {
public:
  static constexpr uint32_t kDefaultBuckets = 17;

  explicit BasicOffsetMap(uint32_t bucketCount = kDefaultBuckets)
      : m_bucketCount(bucketCount ? bucketCount : 1) {}

  // Drops every entry and releases all storage; the next insertion
  // allocates a bucket array of `bucketCount`.
  void Reset(uint32_t bucketCount);
  // Drops every entry and releases all storage; the bucket count stays and
  // the next insertion allocates a new array of that count.
  void Clear();

  bool Contains(Key key) const { return Find(key) != kNone; }
  bool Lookup(Key key, Value &value) const;
  void Set(Key key, Value value);
  // Removes the key when present; the map is cleared when it becomes empty.
  void Remove(Key key);
  uint32_t Count() const { return m_count; }
  uint32_t BucketCount() const { return m_bucketCount; }

  // Calls f(key, value) for every entry in iteration order. The map must not
  // change meanwhile.
  template <class F> void ForEach(F &&f) const {
    if (!m_buckets)
      return;
    for (uint32_t b = m_firstUsed; b <= m_lastUsed; ++b)
      for (uint32_t e = m_buckets[b] - 1; e != kNone; e = m_entries[e].next)
        f(m_entries[e].key, m_entries[e].value);
  }

private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  struct Entry {
    Key key;
    Value value;
    uint32_t next;
  };

  uint32_t BucketOf(Key key) const {
    return static_cast<uint32_t>((key >> 4) % m_bucketCount);
  }
  // A bucket's first entry, kNone for an empty bucket (0 - 1).
  uint32_t First(Key key) const { return m_buckets[BucketOf(key)] - 1; }
  uint32_t Find(Key key) const {
    if (!m_buckets)
      return kNone;
    uint32_t e = First(key);
    while (e != kNone && m_entries[e].key != key)
      e = m_entries[e].next;
    return e;
  }

  uint32_t m_bucketCount;
  // The range of buckets that insertions reached since the array was
  // allocated (empty while m_firstUsed > m_lastUsed): iteration skips
  // the rest, which are empty.
  uint32_t m_firstUsed = 1;
  uint32_t m_lastUsed = 0;
  uint32_t m_count = 0;
  uint32_t m_freeList = kNone;
  struct Free {
    void operator()(uint32_t *p) const { std::free(p); }
  };
  // Null until the first insertion; each bucket is its first entry + 1.
  std::unique_ptr<uint32_t[], Free> m_buckets;
  std::vector<Entry> m_entries; // entry pool; removed entries are reused
};

using OffsetMap = BasicOffsetMap<uint32_t, uint32_t>;
using WideOffsetMap = BasicOffsetMap<uint64_t, uint64_t>;

extern template class BasicOffsetMap<uint32_t, uint32_t>;
extern template class BasicOffsetMap<uint64_t, uint64_t>;
