// Which index entries the scans found (see IndexMatch.h).
#include "folderindex/IndexMatch.h"

#include <algorithm>

namespace folderindex {

IndexMatch::IndexMatch(FolderIndex index)
    : m_index(std::move(index)), m_seen(m_index.entries.size()) {
  // Two entries that name one first block: the first one is its entry.
  for (size_t i = 0; i < m_index.entries.size(); ++i)
    if (m_index.entries[i].message != 0)
      m_byMessage.emplace(m_index.entries[i].message, i);
}

std::optional<size_t> IndexMatch::Lookup(uint64_t position,
                                         uint32_t shift) const {
  const auto entry = m_byMessage.find(uint32_t(position + shift));
  if (entry == m_byMessage.end())
    return std::nullopt;
  return entry->second;
}

const IndexEntry *IndexMatch::Found(std::optional<size_t> entry, Came came) {
  if (!entry || m_seen[*entry]) {
    ++m_unlisted;
    return nullptr;
  }
  m_seen[*entry] = came;
  return &m_index.entries[*entry];
}

IndexMatch::Counts IndexMatch::Count() const {
  Counts counts;
  counts.listed = m_index.listed;
  for (const std::optional<Came> &came : m_seen) {
    counts.whole += came == Came::Whole;
    counts.cut += came == Came::Cut;
    counts.damaged += came == Came::Damaged;
  }
  // The entries read that no scan found; the rest of what the header
  // counts could not be read from the index.
  const uint32_t read = uint32_t(m_seen.size());
  counts.notFound = read - (counts.whole + counts.cut + counts.damaged);
  counts.notRead = counts.listed - std::min(counts.listed, read);
  counts.unlisted = m_unlisted;
  return counts;
}

std::vector<const IndexEntry *> IndexMatch::Missing() const {
  std::vector<const IndexEntry *> missing;
  for (size_t i = 0; i < m_seen.size(); ++i)
    if (!m_seen[i])
      missing.push_back(&m_index.entries[i]);
  return missing;
}

} // namespace folderindex
