// Hash map from a file position to a value (see OffsetMap.h).
#include "session/OffsetMap.h"

template <class Key, class Value>
void BasicOffsetMap<Key, Value>::Reset(uint32_t bucketCount) {
  Clear();
  m_bucketCount = bucketCount ? bucketCount : 1;
  m_buckets.assign(m_bucketCount, kNone);
}

template <class Key, class Value> void BasicOffsetMap<Key, Value>::Clear() {
  std::vector<uint32_t>().swap(m_buckets);
  std::vector<Entry>().swap(m_entries);
  m_count = 0;
  m_freeList = kNone;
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
  if (m_buckets.empty())
    m_buckets.assign(m_bucketCount, kNone);
  if (m_freeList != kNone) {
    e = m_freeList;
    m_freeList = m_entries[e].next;
  } else {
    e = static_cast<uint32_t>(m_entries.size());
    m_entries.push_back(Entry{});
  }
  uint32_t &head = m_buckets[BucketOf(key)];
  m_entries[e] = Entry{key, value, head};
  head = e;
  ++m_count;
}

template <class Key, class Value>
void BasicOffsetMap<Key, Value>::Remove(Key key) {
  if (m_buckets.empty())
    return;
  uint32_t *link = &m_buckets[BucketOf(key)];
  while (*link != kNone && m_entries[*link].key != key)
    link = &m_entries[*link].next;
  if (*link == kNone)
    return;
  uint32_t e = *link;
  *link = m_entries[e].next;
  m_entries[e].next = m_freeList;
  m_freeList = e;
  if (--m_count == 0)
    Clear();
}

template class BasicOffsetMap<uint32_t, uint32_t>;
template class BasicOffsetMap<uint64_t, uint64_t>;
