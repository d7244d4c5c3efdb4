// Hash map from a 32-bit file position to a 32-bit value. Its bucket rule
// and iteration order are part of the engine's behaviour: the DBX scan
// numbers its messages in the order in which it iterates its heads.
//
//   bucket of key k = (k >> 4) mod bucketCount
//   a new key goes to the head of its bucket's list
//   iteration: buckets in ascending index, each list from its head
//
// So within one bucket the most recently inserted key comes first, and
// assigning to a present key or removing another key changes no order.
#pragma once

#include <cstdint>
#include <vector>

class OffsetMap {
public:
  static constexpr uint32_t kDefaultBuckets = 17;

  explicit OffsetMap(uint32_t bucketCount = kDefaultBuckets)
      : m_bucketCount(bucketCount ? bucketCount : 1) {}

  // Drops every entry and allocates a bucket array of `bucketCount`.
  void Reset(uint32_t bucketCount);
  // Drops every entry and releases all storage; the bucket count stays and
  // the next insertion allocates a new array of that count.
  void Clear();

  bool Contains(uint32_t key) const { return Find(key) != kNone; }
  bool Lookup(uint32_t key, uint32_t &value) const;
  void Set(uint32_t key, uint32_t value);
  // Removes the key when present; the map is cleared when it becomes empty.
  void Remove(uint32_t key);
  uint32_t Count() const { return m_count; }
  uint32_t BucketCount() const { return m_bucketCount; }

  // Calls f(key, value) for every entry in iteration order. The map must not
  // change meanwhile.
  template <class F> void ForEach(F &&f) const {
    for (uint32_t head : m_buckets)
      for (uint32_t e = head; e != kNone; e = m_entries[e].next)
        f(m_entries[e].key, m_entries[e].value);
  }

private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  struct Entry {
    uint32_t key;
    uint32_t value;
    uint32_t next;
  };

  uint32_t BucketOf(uint32_t key) const { return (key >> 4) % m_bucketCount; }
  uint32_t Find(uint32_t key) const {
    if (m_buckets.empty())
      return kNone;
    uint32_t e = m_buckets[BucketOf(key)];
    while (e != kNone && m_entries[e].key != key)
      e = m_entries[e].next;
    return e;
  }

  uint32_t m_bucketCount;
  uint32_t m_count = 0;
  uint32_t m_freeList = kNone;
  std::vector<uint32_t> m_buckets; // empty until the first insertion
  std::vector<Entry> m_entries;    // entry pool; removed entries are reused
};
