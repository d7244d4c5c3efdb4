// What a folder file's own index says of the messages a run finds over it:
// a DBX message folder's index, looked for before the folder's scans (by
// its header), else read with the shift of the first chains the held scan
// finds (a folder that lost its front); or the .idx beside an MBX folder.
// Matched with every message its folder's scans find; at the end, what it
// lists that was not found. It annotates; it never decides what is
// recovered.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "folderindex/IndexMatch.h"
#include "folderindex/SourceBytes.h"
#include "recovery/Plan.h"
#include "report/Reporter.h"
#include "session/RunOptions.h"
#include "write/HostWriter.h"

namespace recovery {

class IndexNotes {
public:
  // Looks for the index of `source` (a DBX message folder, or an MBX
  // folder with its .idx; nothing for others), forgetting the last
  // source's.
  void Begin(const PlannedSource &source);

  // What the writer asks before a message is written (a Maildir name holds
  // its flags, an mbox's From_ line its time of receipt): fills in the
  // outcome's index fields when the index lists it.
  void Peek(const MessageRecord &record, zervo::write::MessageOutcome &outcome);

  // The index's word on a message found, into its row (in_index false when
  // an index was read that does not list it); the message counts as found
  // as its bytes came back (cut short, damaged inside or whole). Its entry
  // is the one Peek looked up for it.
  void Annotate(const MessageRecord &record,
                const zervo::write::MessageOutcome &outcome,
                zervo::write::ManifestRow &row);

  // The end of the source: when its scans ran to the end (`complete`), the
  // index's counts into `result` and a row for each message it lists that
  // was not found, handed to `missing` until `cancel` turns nonzero. The
  // index is let go.
  void End(bool complete, const std::string &source,
           report::SourceReport &result,
           const std::function<void(const report::MessageReport &)> &missing,
           const std::atomic<int> &cancel);

private:
  // Whether the index read speaks of the messages of `record`'s scan (a
  // DBX folder's of its chains, an .idx of the MBX records).
  bool Speaks(const MessageRecord &record) const;
  // Reads the index with a chain's shift, when its header was not found
  // (a few shifts at most).
  void AtShiftOf(const MessageRecord &record);

  std::unique_ptr<folderindex::FileBytes> m_bytes; // while it may be read
  std::vector<uint32_t> m_shifts;                  // shifts tried
  std::optional<folderindex::IndexMatch> m_index;
  // The entry Peek looked up, for the message at `offset` with `shift`.
  struct Peeked {
    uint64_t offset = 0;
    uint32_t shift = 0;
    std::optional<size_t> entry;
  };
  std::optional<Peeked> m_peeked;
  bool m_mbx = false; // the index is an MBX folder's .idx
};

} // namespace recovery
