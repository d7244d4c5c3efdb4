// Where an MBX record's message really ends. A record's data are declared
// by its length word alone; when that word was damaged (or the record was
// written over), the declared data run on into the records behind it. An
// accepted record header inside the declared data is where the record is
// broken off: its bytes from there on are the next record's.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "io/CFile64Ex.h"
#include "mbx/MbxRecord.h"
#include "output/SourceRanges.h"
#include "session/RunOptions.h"

namespace mbx {

// The first accepted record header that starts inside the `dataLength`
// bytes from `from`: its position, with how the record ends (Broken by
// RecordHeader there); as stored when there is none. The header may reach
// past the data. Reads the data in pieces; the reader is left anywhere.
inline MessageEnding RecordEnding(CFile64Ex &reader, uint64_t from,
                                  uint32_t dataLength) {
  constexpr uint32_t kPiece = 0x10000;
  constexpr uint8_t kMarker[4] = {0x00, 0x7F, 0x00, 0x7F}; // 0x7F007F00
  static_assert(MbxRecord::kMarker == 0x7F007F00u, "the marker's bytes");
  const std::boyer_moore_horspool_searcher marker(std::begin(kMarker),
                                                  std::end(kMarker));
  std::vector<uint8_t> piece;
  const uint64_t end = from + dataLength;
  // Each piece overlaps the last by 3 bytes, so that a marker across two
  // pieces is found.
  for (uint64_t at = from; at < end;) {
    const uint64_t want = std::min<uint64_t>(kPiece + 3, end + 3 - at);
    piece.resize(want);
    reader.Seek(int64_t(at), CFile64::begin);
    piece.resize(reader.Read(piece.data(), UINT(want)));
    for (auto hit = piece.begin();
         (hit = std::search(hit, piece.end(), marker)) != piece.end(); ++hit) {
      const uint64_t m = at + uint64_t(hit - piece.begin());
      if (m >= end)
        break;
      uint8_t header[MbxRecord::kHeaderSize];
      reader.Seek(int64_t(m), CFile64::begin);
      if (reader.Read(header, MbxRecord::kHeaderSize) ==
              MbxRecord::kHeaderSize &&
          MbxRecord::IsAccepted(header))
        return {MessageEnd::Broken, EndRule::RecordHeader, m};
    }
    if (piece.size() < want) // the source ends
      break;
    at += kPiece;
  }
  return MessageEnding();
}

// The data of the record at `p` (`dataLength` bytes declared) as ranges of
// the source, and how they end: cut at the first record header inside them
// when `ownEnd` is asked for (a program that writes the messages itself),
// else as declared, which is what the exported entry writes.
inline SourceRanges RecordData(CFile64Ex &reader, uint64_t p,
                               uint32_t dataLength, bool ownEnd,
                               MessageEnding &ending) {
  const uint64_t from = p + MbxRecord::kHeaderSize;
  ending = ownEnd ? RecordEnding(reader, from, dataLength) : MessageEnding();
  const uint32_t length = ending.how == MessageEnd::Broken
                              ? static_cast<uint32_t>(ending.at - from)
                              : dataLength;
  return {{from, length}};
}

} // namespace mbx
