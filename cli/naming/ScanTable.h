// The host's one vocabulary for its scans: each scan that finds messages
// (the engine's MessageScan) with the name rows, JSON and the manifest give
// it, the name of its layout in the JSON `scan` event and on the progress
// line, its heading over the rows, its subfolder in an image, and how its
// mbox is named. Everything else carries the enum.
#pragma once

#include "session/RunOptions.h"

namespace naming {

struct ScanKind {
  MessageScan scan;
  const char *name;       // "held", "deleted", "mbx"
  const char *layoutName; // "live", "deleted", "mbx"
  const char *heading;    // over its rows when a source gets several scans
  const char *subfolder;  // its folder in an image (every scan of a source)
  // Added to the source's name for its mbox, except for an MBX folder
  // file's one scan, whose mbox is the source's name alone.
  const char *mboxSuffix;
  SourceScan source; // how the engine runs it alone
  BlockLayout layout;
};

// The row of `scan`.
const ScanKind &KindOf(MessageScan scan);

// The scans in the order a source gets them: held, deleted, mbx.
constexpr MessageScan kScanOrder[] = {MessageScan::Held, MessageScan::Deleted,
                                      MessageScan::Mbx};

} // namespace naming
