// The MBX message record: a 16-byte header at any byte offset, then the
// message.
//
//   +0   marker         0x7F007F00 (bytes 00 7F 00 7F)
//   +4   (not read)
//   +8   recordLength   the record's length, this header included
//   +12  dataLength     message bytes that follow the header
//   +16  message
//
// A header is accepted when the marker matches, the record length is at
// least 16 and the data fit the record (dataLength <= recordLength - 16).
#pragma once

#include <cstdint>

#include "io/LittleEndian.h"

struct MbxRecord {
  static constexpr uint32_t kMarkerAt = 0;
  static constexpr uint32_t kRecordLengthAt = 8;
  static constexpr uint32_t kDataLengthAt = 12;
  static constexpr uint32_t kHeaderSize = 16;
  static constexpr uint32_t kMarker = 0x7F007F00u;

  // Every accepted header starts with the marker.
  static constexpr uint32_t kHeadWordOffset = kMarkerAt;
  static constexpr uint32_t kHeadWord = kMarker;

  static bool IsAccepted(const uint8_t *h) {
    const uint32_t recordLength = ReadLE32(h + kRecordLengthAt);
    return ReadLE32(h + kMarkerAt) == kMarker && recordLength >= kHeaderSize &&
           DataLength(h) <= recordLength - kHeaderSize;
  }
  static uint32_t DataLength(const uint8_t *h) {
    return ReadLE32(h + kDataLengthAt);
  }
};
