// The DBX message block as this engine reads it: a 20-byte header at the
// block's actual position q, then the block's message bytes.
//
//   +0   selfOffset   stored file offset of this block
//   +4   dataLength   message bytes in this block
//   +8   blockSize    size of the block, header included
//   +12  nextOffset   stored offset of the next block; 0 ends the chain
//   +16  (read with the header, never examined)
//   +20  data         dataLength message bytes
//
// Stored offsets are not trusted as positions. A chain's shift is the
// stored offset of its first block minus the position where that block was
// found; every later stored offset N is looked for at N - shift. So a
// folder that lost or gained bytes at its front reads like an intact one.
// Positions and shifts are of one unsigned type Pos, and the arithmetic is
// modulo its range: uint32_t in the exported entry's scan, uint64_t in the
// scans that read past 4 GiB, where N - shift is N plus the 64-bit distance
// from the head's stored offset to its position.
#pragma once

#include <cstdint>

#include "io/CFile64Ex.h"
#include "io/LittleEndian.h"
#include "session/RunOptions.h"

// A block header of either layout, decoded.
struct DbxBlockHeader {
  uint32_t selfOffset;
  uint32_t dataLength; // message bytes in the block
  uint32_t blockSize;  // the live layout's body length stands here
  uint32_t nextOffset;
};

namespace dbx {

// A position past the largest that a seek can name is never in the source.
template <class Pos> bool InSeekRange(Pos q) {
  return uint64_t(q) <= uint64_t(INT64_MAX);
}

// Whether the 32-bit value at the position where the next block of `h` is
// expected is the stored offset that points to it: a head with a next block
// passes only when its next block names itself.
template <class Pos>
bool NextBlockNamesItself(CFile64Ex &reader, const DbxBlockHeader &h,
                          Pos shift) {
  const Pos next = Pos(h.nextOffset) - shift;
  if (!InSeekRange(next))
    return false;
  uint8_t value[4];
  reader.Seek(int64_t(next), CFile64::begin);
  return reader.Read(value, 4) == 4 && ReadLE32(value) == h.nextOffset;
}

} // namespace dbx

// The engine's own block layout, as a traits type of the chain code.
struct EngineBlockLayout {
  static constexpr uint32_t kSelfOffsetAt = 0;
  static constexpr uint32_t kDataLengthAt = 4;
  static constexpr uint32_t kBlockSizeAt = 8;
  static constexpr uint32_t kNextOffsetAt = 12;
  static constexpr uint32_t kHeaderSize = 20;
  static constexpr uint32_t kHeadBlockSize = 528; // first block of a message
  static constexpr uint32_t kMaxBlockSize = 0x100000;

  static DbxBlockHeader Decode(const uint8_t *h) {
    return {ReadLE32(h + kSelfOffsetAt), ReadLE32(h + kDataLengthAt),
            ReadLE32(h + kBlockSizeAt), ReadLE32(h + kNextOffsetAt)};
  }

  // Block validation for a block read in full at q in a chain with `shift`:
  // the first rule the block fails, in the order the rules apply, or None
  // for a valid block. The stored offset names q; the data fits the block
  // (summed without 32-bit wrap-around); the block size is nonzero and at
  // most 1 MiB.
  template <class Pos>
  static EndRule BlockFault(const DbxBlockHeader &h, Pos q, Pos shift) {
    if (Pos(h.selfOffset) - shift != q)
      return EndRule::SelfOffset;
    if (uint64_t(h.dataLength) + kHeaderSize > h.blockSize)
      return EndRule::DataPastBlock;
    if (h.blockSize == 0 || h.blockSize > kMaxBlockSize)
      return EndRule::BlockSize;
    return EndRule::None;
  }

  // A head has a block size of 528 (the test below asks for it): a
  // position without that word at +8 is no head.
  static constexpr uint32_t kHeadWordOffset = kBlockSizeAt;
  static constexpr uint32_t kHeadWord = kHeadBlockSize;

  // The head test at p on the header read there. Its shift is set first.
  // The header's rules: a stored offset other than 0, a block of exactly
  // 528 bytes and data that fits it. Then, with no next block, the head
  // must hold data; with a next block, that block must name itself.
  template <class Pos>
  static bool IsChainHead(CFile64Ex &reader, Pos p, const uint8_t *header,
                          Pos &shift) {
    const DbxBlockHeader h = Decode(header);
    shift = Pos(h.selfOffset) - p;
    if (h.selfOffset == 0 || h.blockSize != kHeadBlockSize ||
        h.dataLength > kHeadBlockSize - kHeaderSize)
      return false;
    if (h.nextOffset == 0)
      return h.dataLength != 0;
    return dbx::NextBlockNamesItself(reader, h, shift);
  }
};
