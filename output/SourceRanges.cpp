// Reading a message's source ranges (see SourceRanges.h).
#include "output/SourceRanges.h"

#include "io/CFile64Ex.h"
#include "io/UnreadableRanges.h"

RangeBytes::RangeBytes(CFile64Ex &reader, const SourceRanges &ranges,
                       const UnreadableRanges *unreadable,
                       const MessageEnding &ending)
    : m_ending(ending), m_reader(reader), m_ranges(ranges),
      m_unreadable(unreadable) {
  for (const SourceRange &r : ranges)
    m_declared += r.length;
}

uint32_t RangeBytes::Read(void *buffer, uint32_t count) {
  while (!m_cut && m_range < m_ranges.size() &&
         m_done == m_ranges[m_range].length) {
    ++m_range;
    m_done = 0;
  }
  if (m_cut || m_range == m_ranges.size() || count == 0)
    return 0;
  const SourceRange &r = m_ranges[m_range];
  const uint32_t left = r.length - m_done;
  const uint32_t want = count < left ? count : left;
  m_reader.Seek(int64_t(r.offset + m_done), CFile64::begin);
  const uint32_t got = m_reader.Read(buffer, want);
  // A piece that failed during this read is in the record by now; one that
  // failed earlier (a scan's read of the same sector, cached since) was
  // recorded then.
  if (m_unreadable != nullptr && !m_unreadable->Empty())
    m_unreadableBytes += m_unreadable->BytesIn(r.offset + m_done, got);
  m_done += got;
  if (got < want)
    m_cut = true; // the source ends inside this range
  return got;
}
