// Hash map from a file position to a value (see OffsetMap.h).
#include "session/OffsetMap.h"

#include <new>

template <class Key, class Value>
void BasicOffsetMap<Key, Value>::Reset(uint32_t bucketCount) {
  Clear();
  m_bucketCount = bucketCount ? bucketCount : 1;
}

template <class Key, class Value> void BasicOffsetMap<Key, Value>::Clear() {
  m_pieces.reset();
  m_firstUsed = 1;
  m_lastUsed = 0;
  std::vector<Entry>().swap(m_entries);
  m_count = 0;
  m_freeList = kNone;
}

template <class Key, class Value>
uint32_t &BasicOffsetMap<Key, Value>::BucketMade(uint32_t b) {
  if (!m_pieces) {
    const uint32_t pieces = ((m_bucketCount - 1) >> kPieceBits) + 1;
    m_pieces.reset(new Piece[pieces]);
  }
  Piece &piece = m_pieces[b >> kPieceBits];
  if (!piece) {
    piece.reset(
        static_cast<uint32_t *>(std::calloc(kPieceMask + 1, sizeof(uint32_t))));
    if (!piece)
      throw std::bad_alloc();
  }
  return piece[b & kPieceMask];
}

template <class Key, class Value>
bool BasicOffsetMap<Key, Value>::Lookup(Key key, Value &value) const {
  uint32_t e = Find(key);
  if (e == kNone)
    return false;
  value = m_entries[e].value;
  return true;
}

template <class Key, class Value>
void BasicOffsetMap<Key, Value>::Set(Key key, Value value) {
  uint32_t e = Find(key);
  if (e != kNone) {
    m_entries[e].value = value;
    return;
  }
  const uint32_t bucket = BucketOf(key);
  uint32_t &head = BucketMade(bucket);
  if (m_freeList != kNone) {
    e = m_freeList;
    m_freeList = m_entries[e].next;
  } else {
    e = static_cast<uint32_t>(m_entries.size());
    m_entries.push_back(Entry{});
  }
  if (m_firstUsed > m_lastUsed) {
    m_firstUsed = m_lastUsed = bucket;
  } else {
    m_firstUsed = bucket < m_firstUsed ? bucket : m_firstUsed;
    m_lastUsed = bucket > m_lastUsed ? bucket : m_lastUsed;
  }
  m_entries[e] = Entry{key, value, head - 1};
  head = e + 1;
  ++m_count;
}

template <class Key, class Value>
void BasicOffsetMap<Key, Value>::Remove(Key key) {
  if (!m_pieces)
    return;
  uint32_t *at = BucketAt(BucketOf(key));
  if (at == nullptr)
    return;
  // The bucket holds its first entry + 1, each entry its next as it is.
  uint32_t &bucket = *at;
  uint32_t previous = kNone;
  uint32_t e = bucket - 1;
  while (e != kNone && m_entries[e].key != key) {
    previous = e;
    e = m_entries[e].next;
  }
  if (e == kNone)
    return;
  if (previous == kNone)
    bucket = m_entries[e].next + 1;
  else
    m_entries[previous].next = m_entries[e].next;
  m_entries[e].next = m_freeList;
  m_freeList = e;
  if (--m_count == 0)
    Clear();
}

template class BasicOffsetMap<uint32_t, uint32_t>;
template class BasicOffsetMap<uint64_t, uint64_t>;
