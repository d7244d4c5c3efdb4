// Which piece a fragment likely continues (see Continuations.h).
#include "recovery/Continuations.h"

namespace recovery {

uint32_t Continuations::Found(const MessageRecord &record, bool fragment) {
  // An MBX record always starts a message: no fragment continues one, and
  // nothing is kept for them (a folder of millions of records).
  if (record.scan == MessageScan::Mbx)
    return 0;
  Pieces &pieces = m_scans[{record.scan, record.shift}];
  uint32_t continues = 0;
  if (fragment) {
    const auto broken = pieces.brokenAt.lower_bound(record.offset);
    if (broken != pieces.brokenAt.begin()) {
      const auto before = std::prev(broken);
      const auto head = pieces.heads.upper_bound(before->first);
      if (record.offset - before->first <= kMostLost &&
          (head == pieces.heads.end() || *head >= record.offset))
        continues = before->second;
    }
  }
  pieces.heads.insert(record.offset);
  if (record.ending.how == MessageEnd::Broken)
    pieces.brokenAt.emplace(record.ending.at, record.number);
  return continues;
}

} // namespace recovery
