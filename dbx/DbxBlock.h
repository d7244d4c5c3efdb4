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
// found (mod 2^32); every later stored offset N is looked for at N - shift.
// So a folder that lost or gained bytes at its front reads like an intact
// one.
#pragma once

#include <cstdint>

#include "io/LittleEndian.h"

class CFile64Ex;

struct DbxBlockHeader {
  uint32_t selfOffset;
  uint32_t dataLength;
  uint32_t blockSize;
  uint32_t nextOffset;
};

// The engine's own block layout, as a traits type of the chain code.
struct EngineBlockLayout {
  static constexpr uint32_t kHeaderSize = 20;
  static constexpr uint32_t kHeadBlockSize = 528; // first block of a message
  static constexpr uint32_t kMaxBlockSize = 0x100000;

  static DbxBlockHeader Decode(const uint8_t *h) {
    return {ReadLE32(h), ReadLE32(h + 4), ReadLE32(h + 8), ReadLE32(h + 12)};
  }

  // Block validation for a block read in full at q in a chain with `shift`,
  // in the order the rules apply: the stored offset names q; the data fits
  // the block (summed without 32-bit wrap-around); the block size is
  // nonzero and at most 1 MiB.
  static bool IsValidBlock(const DbxBlockHeader &h, uint32_t q,
                           uint32_t shift) {
    return h.selfOffset - shift == q &&
           uint64_t(h.dataLength) + kHeaderSize <= h.blockSize &&
           h.blockSize != 0 && h.blockSize <= kMaxBlockSize;
  }

  // The head test's rules on the header alone, before the next block is
  // looked at: a stored offset other than 0, a block of exactly 528 bytes
  // and data that fits it.
  static bool HeadHeaderPasses(const DbxBlockHeader &h) {
    return h.selfOffset != 0 && h.blockSize == kHeadBlockSize &&
           h.dataLength <= kHeadBlockSize - kHeaderSize;
  }

  static uint32_t DataLength(const DbxBlockHeader &h) { return h.dataLength; }

  // The header rules above ask a head for a block size of 528: a position
  // without that word at +8 is no head.
  static constexpr uint32_t kHeadWordOffset = 8;
  static constexpr uint32_t kHeadWord = kHeadBlockSize;

  // The head test at p (DbxChain.h).
  static bool IsChainHead(CFile64Ex &reader, uint32_t p, uint32_t &shift);
};
