// The record of unreadable pieces (see UnreadableRanges.h).
#include "io/UnreadableRanges.h"

#include <algorithm>
#include <iterator>
#include <new>

// The reader adds from inside a read that never raises, so adding never
// raises either: the node of the first range merged is used again for the
// merged one, and a range that merges with none is left out when it cannot
// be had (the total stays that of the ranges kept).
void UnreadableRanges::Add(uint64_t offset, uint64_t bytes) {
  if (bytes == 0)
    return;
  uint64_t begin = offset;
  uint64_t end = bytes <= UINT64_MAX - offset ? offset + bytes : UINT64_MAX;
  std::lock_guard<std::mutex> hold(m_lock);
  // The first range that ends at or after `begin` (it may start before),
  // then every one that starts at or before `end`: all merge into one.
  auto at = m_ranges.upper_bound(begin);
  if (at != m_ranges.begin() && std::prev(at)->second >= begin)
    --at;
  uint64_t total = m_bytes.load(std::memory_order_relaxed);
  std::map<uint64_t, uint64_t>::node_type merged;
  while (at != m_ranges.end() && at->first <= end) {
    begin = std::min(begin, at->first);
    end = std::max(end, at->second);
    total -= at->second - at->first;
    const auto next = std::next(at);
    if (merged.empty())
      merged = m_ranges.extract(at);
    else
      m_ranges.erase(at);
    at = next;
  }
  if (merged.empty()) {
    try {
      m_ranges.emplace(begin, end);
    } catch (const std::bad_alloc &) {
      return;
    }
  } else {
    merged.key() = begin;
    merged.mapped() = end;
    m_ranges.insert(std::move(merged));
  }
  m_bytes.store(total + (end - begin), std::memory_order_release);
}

void UnreadableRanges::Clear() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_ranges.clear();
  m_bytes.store(0, std::memory_order_release);
}

size_t UnreadableRanges::Count() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_ranges.size();
}

std::vector<UnreadableRanges::Range>
UnreadableRanges::First(size_t count) const {
  std::vector<Range> first;
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto r = m_ranges.begin(); r != m_ranges.end() && first.size() < count;
       ++r)
    first.push_back({r->first, r->second - r->first});
  return first;
}

uint64_t UnreadableRanges::BytesIn(uint64_t offset, uint64_t bytes) const {
  if (bytes == 0 || Empty())
    return 0;
  const uint64_t end =
      bytes <= UINT64_MAX - offset ? offset + bytes : UINT64_MAX;
  std::lock_guard<std::mutex> hold(m_lock);
  auto r = m_ranges.upper_bound(offset);
  if (r != m_ranges.begin())
    --r; // the one that may start before `offset` and reach into the span
  uint64_t in = 0;
  for (; r != m_ranges.end() && r->first < end; ++r) {
    const uint64_t from = std::max(offset, r->first);
    const uint64_t to = std::min(end, r->second);
    if (from < to)
      in += to - from;
  }
  return in;
}
