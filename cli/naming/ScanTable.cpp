// The host's scans (see ScanTable.h).
#include "naming/ScanTable.h"

namespace naming {

namespace {

// One row per MessageScan; the held scan's empty mbox suffix leaves its mbox named after the
// source alone.
const ScanKind kKinds[] = {
    {MessageScan::Deleted, "deleted", "deleted", "Deleted messages:", "deleted",
     "-deleted", SourceScan::Dbx, BlockLayout::Engine},
    {MessageScan::Held, "held", "live", "Messages the folder holds:", "held",
     "", SourceScan::Dbx, BlockLayout::Live},
    {MessageScan::Mbx, "mbx", "mbx", "MBX messages:", "mbx", "-mbx",
     SourceScan::Mbx, BlockLayout::Engine},
};

} // namespace

const ScanKind &KindOf(MessageScan scan) {
  // A linear search is enough for three rows.
  for (const ScanKind &kind : kKinds)
    if (kind.scan == scan)
      return kind;
  // A scan with no row gets the first row, the deleted scan's.
  return kKinds[0];
}

} // namespace naming
