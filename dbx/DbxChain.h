// The three operations on DBX block chains: the head test at one position,
// the first-pass walk that marks blocks and demotes false heads, and the
// second-pass extraction of a chain's message bytes. Written once over a
// block layout (see DbxBlock.h) so that every layout shares one code path.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "classlib/CFile.h"
#include "dbx/DbxBlock.h"
#include "engine/RecoverySession.h"
#include "io/CFile64Ex.h"
#include "output/RangeCopier.h"

namespace dbx {

// Reads the header of the block at q. False when the source does not
// deliver all of it.
template <class Layout>
bool ReadBlockHeader(CFile64Ex &reader, uint32_t q, DbxBlockHeader &header) {
  uint8_t raw[Layout::kHeaderSize];
  reader.Seek(int64_t(q), CFile64::begin);
  if (reader.Read(raw, Layout::kHeaderSize) < Layout::kHeaderSize)
    return false;
  header = Layout::Decode(raw);
  return true;
}

// Whether a block of this layout can start a message at p; on acceptance
// `shift` is the chain's shift.
template <class Layout>
bool IsChainHead(CFile64Ex &reader, uint32_t p, uint32_t &shift) {
  return Layout::IsChainHead(reader, p, shift);
}

// The same test for the first pass, which has read the header at p in full
// into `h` to learn whether p is tested at all. A layout whose test is
// written on the header read (the engine's, below) does not read it again;
// any other layout's test reads it anew.
template <class Layout>
bool IsChainHead(CFile64Ex &reader, uint32_t p, const DbxBlockHeader &,
                 uint32_t &shift) {
  return Layout::IsChainHead(reader, p, shift);
}

// The engine layout's head test on the header `h` read at p: the header
// rules; then, with no next block, the head must hold data; with a next
// block, the 32-bit value at the next block's expected position must be the
// stored offset that points to it.
template <>
inline bool IsChainHead<EngineBlockLayout>(CFile64Ex &reader, uint32_t p,
                                           const DbxBlockHeader &h,
                                           uint32_t &shift) {
  shift = h.selfOffset - p;
  if (!EngineBlockLayout::HeadHeaderPasses(h))
    return false;
  if (h.nextOffset == 0)
    return h.dataLength != 0;
  uint8_t value[4];
  reader.Seek(int64_t(uint32_t(h.nextOffset - shift)), CFile64::begin);
  if (reader.Read(value, 4) < 4)
    return false;
  return ReadLE32(value) == h.nextOffset;
}

// The first-pass walk from an accepted head at p: marks every position it
// reaches in visitedBlocks (before the block there is read, so a position a
// walk reached stays marked even without a valid block), and when it runs
// into the first block of a chain found earlier, takes that position out of
// chainHeads: its chain is the tail of this one.
template <class Layout>
void WalkChain(RecoverySession &session, CFile64Ex &reader, uint32_t p,
               uint32_t shift) {
  std::unordered_set<uint32_t> walked;
  uint32_t cur = p;
  for (;;) {
    if (session.chainHeads.Contains(cur)) {
      session.chainHeads.Remove(cur);
      return;
    }
    session.visitedBlocks.Set(cur, 0);
    walked.insert(cur);
    DbxBlockHeader h;
    if (!ReadBlockHeader<Layout>(reader, cur, h) ||
        !Layout::IsValidBlock(h, cur, shift))
      return;
    const uint32_t next = h.nextOffset - shift;
    if (walked.count(next) != 0 || h.nextOffset == 0)
      return;
    cur = next;
  }
}

// The second-pass extraction: appends the message bytes of every valid
// block of the chain from p, in chain order, to `output`. Ends at the first
// invalid block, at a next offset of 0, or when the chain loops back.
template <class Layout>
void ExtractChain(CFile64Ex &reader, uint32_t p, uint32_t shift,
                  CFile &output) {
  std::unordered_set<uint32_t> walked;
  uint32_t cur = p;
  for (;;) {
    walked.insert(cur);
    DbxBlockHeader h;
    if (!ReadBlockHeader<Layout>(reader, cur, h) ||
        !Layout::IsValidBlock(h, cur, shift))
      return;
    CopyRange(reader, output, Layout::DataLength(h));
    const uint32_t next = h.nextOffset - shift;
    if (walked.count(next) != 0 || h.nextOffset == 0)
      return;
    cur = next;
  }
}

} // namespace dbx

// The engine layout's head test at p: the 20-byte header read there, then
// the rules above.
inline bool EngineBlockLayout::IsChainHead(CFile64Ex &reader, uint32_t p,
                                           uint32_t &shift) {
  DbxBlockHeader h;
  if (!dbx::ReadBlockHeader<EngineBlockLayout>(reader, p, h))
    return false;
  return dbx::IsChainHead<EngineBlockLayout>(reader, p, h, shift);
}
