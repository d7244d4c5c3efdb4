// A message's bytes as ranges of the source, and their reading through the
// cached reader in pieces (the MessageBytes that a message writer reads).
#pragma once

#include <cstdint>
#include <vector>

#include "session/RunOptions.h"

class CFile64Ex;
class UnreadableRanges;

// `length` bytes of the source from `offset`.
struct SourceRange {
  uint64_t offset;
  uint32_t length;
};
using SourceRanges = std::vector<SourceRange>;

// Reads the ranges in order. The first range that the source does not hold
// to its end ends the message there: what follows it is not read, and the
// message is cut. The reader is left wherever the last read left it. With
// a record of the source's unreadable pieces (the reader's, or one its
// readers add to), the bytes read are looked up in it after each read.
class RangeBytes final : public MessageBytes {
public:
  // `ending`: how the scan saw them end.
  RangeBytes(CFile64Ex &reader, const SourceRanges &ranges,
             const UnreadableRanges *unreadable = nullptr,
             const MessageEnding &ending = MessageEnding());

  uint32_t Read(void *buffer, uint32_t count) override;
  uint64_t DeclaredSize() const override { return m_declared; }
  bool Cut() const override { return m_cut; }
  uint64_t UnreadableBytes() const override { return m_unreadableBytes; }
  MessageEnding Ending() const override { return m_ending; }

private:
  MessageEnding m_ending;
  CFile64Ex &m_reader;
  const SourceRanges &m_ranges;
  const UnreadableRanges *m_unreadable;
  uint64_t m_unreadableBytes = 0;
  uint64_t m_declared = 0;
  size_t m_range = 0;  // the range being read
  uint32_t m_done = 0; // bytes of it read
  bool m_cut = false;
};
