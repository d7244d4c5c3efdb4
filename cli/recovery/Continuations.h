// Which piece a fragment likely continues. A chain broken at a block (a
// zeroed or unreadable sector, another object written over it) leaves two
// pieces: the message cut short, and its rest, found as a fragment whose
// first block nothing points at any more. Nothing in the blocks ties the
// two together, so they are never joined; but a folder's blocks mostly
// follow each other, so the rest lies just past the block that broke:
//
//   a fragment likely continues the piece of its scan (same chain shift)
//   whose chain broke at the block nearest before the fragment's first
//   block, when that block lies at most kMostLost bytes before it and no
//   other piece found so far starts between the two.
//
// The further apart the two, the likelier the bytes lost between them held
// the end of one message and the start of another: on a real folder with
// runs of up to 16 sectors lost, every link over up to three blocks joined
// pieces of one message, and about a third of those over more did not.
// The pieces are those reported before the fragment, so a fragment found
// before the piece it continues names none. What is kept is a DBX source's
// pieces (a place or two each, some 50 to 100 bytes), as its scans keep
// its messages; nothing for MBX records.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "session/RunOptions.h"

namespace recovery {

// Three of a real folder's 528-byte blocks.
constexpr uint64_t kMostLost = 3 * 528;

class Continuations {
public:
  // A source begins: what the last one found is forgotten.
  void Begin() { m_scans.clear(); }

  // A piece found (a message or a fragment): for a fragment, the number of
  // the piece it likely continues (0: none); remembered for the fragments
  // still to come.
  uint32_t Found(const MessageRecord &record, bool fragment);

private:
  struct Pieces {
    std::map<uint64_t, uint32_t> brokenAt; // the block that broke -> number
    std::set<uint64_t> heads;              // where each piece starts
  };
  std::map<std::pair<MessageScan, uint32_t>, Pieces> m_scans; // scan, shift
};

} // namespace recovery
