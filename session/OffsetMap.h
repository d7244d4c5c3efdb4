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
// fixed by Reset; the buckets (4 bytes each) are allocated in pieces of
// 1,024 as keys first reach them, zeroed (a bucket holds its first entry's
// index + 1, so 0 is an empty bucket), beneath a table of the pieces made
// by the first insertion: a map of few keys takes a few pieces of its
// buckets, not the whole array (which a run over a small source would
// otherwise allocate and let go again each time). The entries grow with the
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
    if (!m_pieces)
      return;
    for (uint32_t b = m_firstUsed; b <= m_lastUsed; ++b) {
      const uint32_t *bucket = BucketAt(b);
      if (bucket == nullptr) { // a piece that no key reached
        b |= kPieceMask;
        continue;
      }
      for (uint32_t e = *bucket - 1; e != kNone; e = m_entries[e].next)
        f(m_entries[e].key, m_entries[e].value);
    }
  }

private:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  struct Entry {
    Key key;
    Value value;
    uint32_t next;
  };

  static constexpr uint32_t kPieceBits = 10;
  static constexpr uint32_t kPieceMask = (1u << kPieceBits) - 1;

  uint32_t BucketOf(Key key) const {
    return static_cast<uint32_t>((key >> 4) % m_bucketCount);
  }
  // Bucket b, null when no key reached its piece (an empty bucket).
  const uint32_t *BucketAt(uint32_t b) const {
    const uint32_t *piece = m_pieces[b >> kPieceBits].get();
    return piece ? piece + (b & kPieceMask) : nullptr;
  }
  uint32_t *BucketAt(uint32_t b) {
    uint32_t *piece = m_pieces[b >> kPieceBits].get();
    return piece ? piece + (b & kPieceMask) : nullptr;
  }
  // Bucket b, its piece made when no key reached it before.
  uint32_t &BucketMade(uint32_t b);
  // A bucket's first entry, kNone for an empty bucket (0 - 1).
  uint32_t First(Key key) const {
    const uint32_t *bucket = BucketAt(BucketOf(key));
    return bucket ? *bucket - 1 : kNone;
  }
  uint32_t Find(Key key) const {
    if (!m_pieces)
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
  using Piece = std::unique_ptr<uint32_t[], Free>;
  // Null until the first insertion: the pieces of 1 << kPieceBits buckets,
  // each null until a key reaches it; each bucket is its first entry + 1.
  std::unique_ptr<Piece[]> m_pieces;
  std::vector<Entry> m_entries; // entry pool; removed entries are reused
};

using OffsetMap = BasicOffsetMap<uint32_t, uint32_t>;
using WideOffsetMap = BasicOffsetMap<uint64_t, uint64_t>;

extern template class BasicOffsetMap<uint32_t, uint32_t>;
extern template class BasicOffsetMap<uint64_t, uint64_t>;
