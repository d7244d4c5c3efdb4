// Where an MBX record's message really ends. A record's data are declared
// by its length word alone; when that word was damaged (or the record was
// written over), the declared data run on into the records behind it. A
// record header inside the declared data (an accepted one, one whose
// marker the source ends behind, or the first bytes of a marker that the
// source ends in) is where the record is broken off: its bytes from there
// on are the next record's, and the next record is a message of its own.
// A marker's first byte is a NUL, which no message holds, so a source that
// ends in those bytes loses nothing of the record by it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/CFile64Ex.h"
#include "io/WordSearch.h"
#include "mbx/MbxRecord.h"
#include "output/SourceRanges.h"
#include "session/RunOptions.h"

namespace mbx {

// The data of one record as a message writer reads them: the declared data,
// looked through for record headers as they are read (so a record of any
// size is read once), ending before the first accepted one. Ending() says
// where.
class RecordBytes final : public MessageBytes {
public:
  // The record's data are `range`, read with `reader`.
  RecordBytes(CFile64Ex &reader, const SourceRange &range,
              const UnreadableRanges *unreadable)
      : m_reader(reader), m_ranges{range},
        m_bytes(reader, m_ranges, unreadable), m_next(range.offset) {}

  uint32_t Read(void *buffer, uint32_t count) override {
    if (m_ending.how == MessageEnd::Broken)
      return 0;
    uint8_t *const bytes = static_cast<uint8_t *>(buffer);
    const uint32_t got = m_bytes.Read(buffer, count);
    const uint64_t from = m_next;
    m_next += got;
    // A marker that starts in these bytes: its last bytes may lie behind
    // them, up to 3.
    uint8_t tail[6] = {};
    const uint32_t kept = std::min<uint32_t>(got, 3);
    std::memcpy(tail, bytes + got - kept, kept);
    m_reader.Seek(int64_t(m_next), CFile64::begin);
    const uint32_t after = got == 0 ? 0 : m_reader.Read(tail + kept, 3);
    // A marker at `at` starts a record header: one that passes the record
    // test, or one that the end of the source cuts off.
    const auto check = [&](uint64_t at) {
      uint8_t header[MbxRecord::kHeaderSize];
      m_reader.Seek(int64_t(at), CFile64::begin);
      return m_reader.Read(header, MbxRecord::kHeaderSize) <
                 MbxRecord::kHeaderSize ||
             MbxRecord::IsAccepted(header);
    };
    // Markers wholly in these bytes, found by the walks' word search.
    const size_t whole = got - kept; // positions whose 4 bytes are here
    for (size_t at = 0;
         (at += FindWord32(bytes + at, whole - at, MbxRecord::kMarker)) < whole;
         ++at)
      if (check(from + at))
        return Stop(from, uint32_t(at));
    // Markers across the end of these bytes, and the first bytes of one
    // where the source ends (it ends within the 3 bytes read behind them).
    for (uint32_t i = 0; i < kept; ++i) {
      const uint32_t there = kept + after - i; // bytes from i on
      if (there >= 4 ? std::memcmp(tail + i, kMarker, sizeof(kMarker)) == 0 &&
                           check(from + got - kept + i)
                     : after < 3 && std::memcmp(tail + i, kMarker, there) == 0)
        return Stop(from, got - kept + i);
    }
    return got;
  }
  uint64_t DeclaredSize() const override { return m_bytes.DeclaredSize(); }
  // Past the end of the source only when no header ended them before.
  bool Cut() const override {
    return m_ending.how != MessageEnd::Broken && m_bytes.Cut();
  }
  uint64_t UnreadableBytes() const override {
    return m_bytes.UnreadableBytes();
  }
  MessageEnding Ending() const override { return m_ending; }

private:
  static constexpr uint8_t kMarker[4] = {0x00, 0x7F, 0x00, 0x7F};
  static_assert(MbxRecord::kMarker == 0x7F007F00u, "the marker's bytes");

  // The record's bytes end `kept` bytes after `from`, where a header stands.
  uint32_t Stop(uint64_t from, uint32_t kept) {
    m_ending = {MessageEnd::Broken, EndRule::RecordHeader, from + kept};
    return kept;
  }

  CFile64Ex &m_reader;
  const SourceRanges m_ranges;
  RangeBytes m_bytes;
  uint64_t m_next; // the source position of the next byte to be read
  MessageEnding m_ending;
};

} // namespace mbx
