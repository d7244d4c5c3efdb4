// Hash map from a 32-bit file position to a 32-bit value (see OffsetMap.h).
#include "session/OffsetMap.h"

void OffsetMap::Reset(uint32_t bucketCount) {
  Clear();
  m_bucketCount = bucketCount ? bucketCount : 1;
  m_buckets.assign(m_bucketCount, kNone);
}

void OffsetMap::Clear() {
  std::vector<uint32_t>().swap(m_buckets);
  std::vector<Entry>().swap(m_entries);
  m_count = 0;
  m_freeList = kNone;
}

bool OffsetMap::Lookup(uint32_t key, uint32_t &value) const {
  uint32_t e = Find(key);
  if (e == kNone)
    return false;
  value = m_entries[e].value;
  return true;
}

void OffsetMap::Set(uint32_t key, uint32_t value) {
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

void OffsetMap::Remove(uint32_t key) {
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
