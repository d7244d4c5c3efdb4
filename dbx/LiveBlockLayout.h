// The live block layout: how the mail client stores the messages a DBX
// folder still holds (the engine's own 20-byte layout is that of freed
// message objects). A 16-byte header at the block's actual position q:
//
//   +0   selfOffset   stored file offset of this block
//   +4   bodyLength   always 0x200 (the block's body)
//   +8   textLength   message bytes in this block, at most 0x200
//   +12  nextOffset   stored offset of the next block; 0 ends the chain
//   +16  text         textLength message bytes
//
// Stored offsets are translated by the chain's shift exactly as in the
// engine's layout, so a displaced folder reads like an intact one.
#pragma once

#include <cstdint>

#include "dbx/DbxBlock.h"

struct LiveBlockLayout {
  static constexpr uint32_t kSelfOffsetAt = 0;
  static constexpr uint32_t kBodyLengthAt = 4;
  static constexpr uint32_t kTextLengthAt = 8;
  static constexpr uint32_t kNextOffsetAt = 12;
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kBodyLength = 0x200;
  // A head that is the whole first block of a message, or the only block,
  // must start with this many bytes that hold no zero byte (the header
  // lines of a mail).
  static constexpr uint32_t kTextProbe = 16;

  static DbxBlockHeader Decode(const uint8_t *h) {
    // The body length stands where the engine's layout has its block size.
    return {ReadLE32(h + kSelfOffsetAt), ReadLE32(h + kTextLengthAt),
            ReadLE32(h + kBodyLengthAt), ReadLE32(h + kNextOffsetAt)};
  }

  // Block validation: the first rule the block fails, in the order the
  // rules apply, or None for a valid block. The stored offset names q; the
  // body length is 0x200; the text fits it (the whole 32-bit word).
  template <class Pos>
  static EndRule BlockFault(const DbxBlockHeader &h, Pos q, Pos shift) {
    if (Pos(h.selfOffset) - shift != q)
      return EndRule::SelfOffset;
    if (h.blockSize != kBodyLength)
      return EndRule::BodyLength;
    if (h.dataLength > kBodyLength)
      return EndRule::TextPastBody;
    return EndRule::None;
  }

  // Whether the first min(16, textLength) text bytes of the block at p are
  // delivered and hold no zero byte.
  static bool TextStartsWithoutZero(CFile64Ex &reader, uint64_t p,
                                    uint32_t textLength) {
    const uint32_t n = textLength < kTextProbe ? textLength : kTextProbe;
    uint8_t text[kTextProbe];
    reader.Seek(int64_t(p + kHeaderSize), CFile64::begin);
    if (reader.Read(text, n) < n)
      return false;
    for (uint32_t i = 0; i < n; ++i)
      if (text[i] == 0)
        return false;
    return true;
  }

  // A head has the body length 0x200 (the test below asks for it first): a
  // position without that word at +4 is no head.
  static constexpr uint32_t kHeadWordOffset = kBodyLengthAt;
  static constexpr uint32_t kHeadWord = kBodyLength;

  // The head test at p on the header read there. Its shift is set first.
  // The header's rules: a stored offset other than 0, the body length 0x200
  // and text that fits it. With no next block, a head holds text that
  // starts without a zero byte. With a next block, that block must name
  // itself; when it does not (the next block was destroyed), a full first
  // block that starts without a zero byte still counts, since it holds the
  // header lines.
  template <class Pos>
  static bool IsChainHead(CFile64Ex &reader, Pos p, const uint8_t *header,
                          Pos &shift) {
    const DbxBlockHeader h = Decode(header);
    shift = Pos(h.selfOffset) - p;
    if (h.selfOffset == 0 || h.blockSize != kBodyLength ||
        h.dataLength > kBodyLength)
      return false;
    if (h.nextOffset == 0)
      return h.dataLength != 0 &&
             TextStartsWithoutZero(reader, p, h.dataLength);
    if (dbx::NextBlockNamesItself(reader, h, shift))
      return true;
    return h.dataLength == kBodyLength &&
           TextStartsWithoutZero(reader, p, h.dataLength);
  }
};
