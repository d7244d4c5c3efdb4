// Builds folder files for tests in a few lines: DBX block chains placed
// anywhere in a file with any shift, and MBX records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

// Writes `value` little-endian at `at`, growing `bytes` as needed.
void PutLE32(std::string &bytes, size_t at, uint32_t value);
void PutBytes(std::string &bytes, size_t at, const std::string &data);

// A DBX source under construction. Positions are actual positions in the
// file; a block's stored offsets are its actual position plus `shift`
// (modulo 2^32), as in a folder that lost `shift` bytes at its front.
class DbxBuilder {
public:
  static constexpr uint32_t kHeaderSize = 20;
  static constexpr uint32_t kHeadBlockSize = 528;
  static constexpr uint32_t kHeadDataMax = 508;

  explicit DbxBuilder(size_t size = 0, char fill = 0) : bytes(size, fill) {}

  // One block header at `q` with its data behind it. `nextStored` is the
  // stored offset of the next block (0 ends the chain).
  DbxBuilder &Block(uint32_t q, uint32_t dataLength, uint32_t blockSize,
                    uint32_t nextStored, const std::string &data = "",
                    uint32_t shift = 0);

  // A whole message as a chain of blocks at `positions` (head first): the
  // head holds up to 508 bytes in a 528-byte block, every later block up to
  // `laterData` bytes in a block of `laterData + 20`. Returns the text.
  const std::string &Message(const std::vector<uint32_t> &positions,
                             const std::string &text, uint32_t shift = 0,
                             uint32_t laterData = 508);

  std::string bytes;
};

// A DBX source in the live block layout: 16-byte headers (stored offset,
// body length 0x200, text length, next offset), each block's text behind
// its header, 0x200 bytes of body per block.
class LiveBuilder {
public:
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kBody = 0x200;

  explicit LiveBuilder(size_t size = 0, char fill = 0) : bytes(size, fill) {}

  LiveBuilder &Block(uint32_t q, uint32_t textLength, uint32_t nextStored,
                     const std::string &text, uint32_t shift = 0);
  // A message as a chain of blocks at `positions` (head first), up to 0x200
  // text bytes in each. Returns the text.
  const std::string &Message(const std::vector<uint32_t> &positions,
                             const std::string &text, uint32_t shift = 0);

  std::string bytes;
};

// A message text with a subject line and a body of about `size` bytes.
std::string MailText(const std::string &subject, size_t size,
                     char bodyFill = 'b');

// An MBX record header at `at`: marker 0x7F007F00, the record length and
// the data length, with `data` behind it.
void PutMbxRecord(std::string &bytes, size_t at, uint32_t recordLength,
                  uint32_t dataLength, const std::string &data);

// An MBX folder: a file header of `headerSize` bytes, then one record per
// message, back to back, each padded to a multiple of 16 bytes.
std::string MbxFolder(const std::vector<std::string> &messages,
                      size_t headerSize = 0x3C);

} // namespace zt
