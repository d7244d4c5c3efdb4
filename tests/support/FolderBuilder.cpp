// Folder files for tests (see FolderBuilder.h).
#include "support/FolderBuilder.h"

#include <algorithm>

namespace zt {

// The buffer grows with zero bytes when needed, so writing past the end leaves a zero-filled gap.
// For example, 0x7F007F00 is stored as 00 7F 00 7F.
void PutLE32(std::string &bytes, size_t at, uint32_t value) {
  if (bytes.size() < at + 4)
    bytes.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] =
        static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutBytes(std::string &bytes, size_t at, const std::string &data) {
  if (bytes.size() < at + data.size())
    bytes.resize(at + data.size(), '\0');
  std::copy(data.begin(), data.end(), bytes.begin() + static_cast<long>(at));
}

// The header holds five words: the stored offset q + shift (uint32 arithmetic, so it wraps modulo
// 2^32), the data length, the block size, the next stored offset and a zero word. The data follows
// at q + 20.
DbxBuilder &DbxBuilder::Block(uint32_t q, uint32_t dataLength,
                              uint32_t blockSize, uint32_t nextStored,
                              const std::string &data, uint32_t shift) {
  PutLE32(bytes, q, q + shift);
  PutLE32(bytes, q + 4, dataLength);
  PutLE32(bytes, q + 8, blockSize);
  PutLE32(bytes, q + 12, nextStored);
  PutLE32(bytes, q + 16, 0);
  PutBytes(bytes, q + kHeaderSize, data);
  return *this;
}

// For an 800-byte text at {0x100, 0x2000}, the head takes 508 bytes and the second block takes 292
// in a 528-byte block. Since `n` never exceeds what remains, `used` never passes the text size.
// Positions left over after the text runs out get empty blocks, and the last block's next offset
// is 0.
const std::string &DbxBuilder::Message(const std::vector<uint32_t> &positions,
                                       const std::string &text, uint32_t shift,
                                       uint32_t laterData) {
  size_t used = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    uint32_t capacity = i == 0 ? kHeadDataMax : laterData;
    uint32_t blockSize = i == 0 ? kHeadBlockSize : laterData + kHeaderSize;
    size_t n = std::min<size_t>(capacity, text.size() - used);
    uint32_t next = i + 1 < positions.size() ? positions[i + 1] + shift : 0;
    Block(positions[i], static_cast<uint32_t>(n), blockSize, next,
          text.substr(used, n), shift);
    used += n;
  }
  return text;
}

// The 16-byte header holds the stored offset, the fixed body length 0x200, the text length and the
// next stored offset, with the text at q + 16.
LiveBuilder &LiveBuilder::Block(uint32_t q, uint32_t textLength,
                                uint32_t nextStored, const std::string &text,
                                uint32_t shift) {
  PutLE32(bytes, q, q + shift);
  PutLE32(bytes, q + 4, kBody);
  PutLE32(bytes, q + 8, textLength);
  PutLE32(bytes, q + 12, nextStored);
  PutBytes(bytes, q + kHeaderSize, text);
  return *this;
}

// For an 800-byte text, the first block takes 512 bytes and the second takes 288.
const std::string &LiveBuilder::Message(const std::vector<uint32_t> &positions,
                                        const std::string &text,
                                        uint32_t shift) {
  size_t used = 0;
  for (size_t i = 0; i < positions.size(); ++i) {
    size_t n = std::min<size_t>(kBody, text.size() - used);
    uint32_t next = i + 1 < positions.size() ? positions[i + 1] + shift : 0;
    Block(positions[i], static_cast<uint32_t>(n), next, text.substr(used, n),
          shift);
    used += n;
  }
  return text;
}

// Body lines of up to 70 fill characters plus CRLF are appended until `size` is reached. Each line
// adds 2 bytes beyond what it fills, so the text can end up to 2 bytes longer than `size`. When
// the header lines alone exceed `size`, no body is added.
std::string MailText(const std::string &subject, size_t size, char bodyFill) {
  std::string text = "From: someone@example.com\r\nSubject: " + subject +
                     "\r\nTo: you@example.com\r\n\r\n";
  while (text.size() < size)
    text += std::string(std::min<size_t>(70, size - text.size()), bodyFill) +
            "\r\n";
  return text;
}

// The second word is always zero and the data starts at offset 16.
void PutMbxRecord(std::string &bytes, size_t at, uint32_t recordLength,
                  uint32_t dataLength, const std::string &data) {
  PutLE32(bytes, at, 0x7F007F00u);
  PutLE32(bytes, at + 4, 0);
  PutLE32(bytes, at + 8, recordLength);
  PutLE32(bytes, at + 12, dataLength);
  PutBytes(bytes, at + 16, data);
}

std::string MbxFolder(const std::vector<std::string> &messages,
                      size_t headerSize) {
  std::string bytes(headerSize, '\0');
  size_t at = headerSize;
  for (const std::string &m : messages) {
    // Rounds the 16-byte header plus the data up to a multiple of 16; a 300-byte message gives
    // 316, then 320.
    uint32_t record = static_cast<uint32_t>((16 + m.size() + 15) / 16 * 16);
    PutMbxRecord(bytes, at, record, static_cast<uint32_t>(m.size()), m);
    at += record;
    // Pads the record's tail with zeros so the next record starts on its aligned offset; with no
    // messages, the result is the zeroed file header alone.
    bytes.resize(at, '\0');
  }
  return bytes;
}

} // namespace zt
