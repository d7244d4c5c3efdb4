// Following a DBX block chain, once for both passes: the first pass's walk
// that marks blocks and demotes false heads (dbx/DbxPasses.h), and the
// second pass's extraction of a chain's message bytes. Written over a block
// layout (see DbxBlock.h and LiveBlockLayout.h) so that every layout shares one
// path.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "dbx/DbxBlock.h"
#include "io/CFile64Ex.h"
#include "output/SourceRanges.h"

namespace dbx {

// Reads the header of the block at q. False when the source does not
// deliver all of it.
template <class Layout, class Pos>
bool ReadBlockHeader(CFile64Ex &reader, Pos q, DbxBlockHeader &header) {
  if (!InSeekRange(q))
    return false;
  uint8_t raw[Layout::kHeaderSize];
  reader.Seek(int64_t(q), CFile64::begin);
  if (reader.Read(raw, Layout::kHeaderSize) < Layout::kHeaderSize)
    return false;
  header = Layout::Decode(raw);
  return true;
}

// The chain rule. From the head at p, for every position q the chain
// reaches: `reach(q)` first (false ends the chain there, before anything is
// read at q); then the block at q is read and validated, and a valid block
// goes to `block(q, header)` with the reader right behind its header. The
// chain ends at a block that cannot be read or is not valid, at a next
// offset of 0, or when the next position is one it reached before. How it
// ended is returned: as stored (a next offset of 0, or `reach` said no),
// broken at the block that failed (with the rule) or at the position a
// loop or an unreachable offset named, or at a block past the source's end.
template <class Layout, class Pos, class Reach, class Block>
MessageEnding FollowChain(CFile64Ex &reader, Pos p, Pos shift, Reach reach,
                          Block block) {
  std::unordered_set<Pos> reached;
  for (Pos q = p;;) {
    if (!reach(q))
      return MessageEnding();
    reached.insert(q);
    if (!InSeekRange(q))
      return {MessageEnd::Broken, EndRule::OutOfRange, uint64_t(q)};
    DbxBlockHeader h;
    if (!ReadBlockHeader<Layout>(reader, q, h))
      return {MessageEnd::SourceEnd, EndRule::None, uint64_t(q)};
    const EndRule fault = Layout::BlockFault(h, q, shift);
    if (fault != EndRule::None)
      return {MessageEnd::Broken, fault, uint64_t(q)};
    block(q, h);
    const Pos next = Pos(h.nextOffset) - shift;
    if (h.nextOffset == 0)
      return MessageEnding();
    if (reached.count(next) != 0)
      return {MessageEnd::Broken, EndRule::Loop, uint64_t(next)};
    q = next;
  }
}

// The second-pass extraction: the message bytes of every valid block of
// the chain from p, in chain order, as ranges of the source appended to
// `message`; how the chain ended.
template <class Layout, class Pos>
MessageEnding ExtractChain(CFile64Ex &reader, Pos p, Pos shift,
                           SourceRanges &message) {
  return FollowChain<Layout>(
      reader, p, shift, [](Pos) { return true; },
      [&](Pos q, const DbxBlockHeader &h) {
        message.push_back({uint64_t(q) + Layout::kHeaderSize, h.dataLength});
      });
}

} // namespace dbx
