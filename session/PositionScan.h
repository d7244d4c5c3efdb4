// The walk over the byte positions of a source that both scans make: before
// a position the cancel query, at it the scan's own test on the header read
// there, after it the progress event.
//
// The fast path: every header that a scan can accept carries one 32-bit
// word at one place (a DBX head its block or body size, an MBX record its
// marker). A position whose header bytes sit in one of the reader's
// buffers (its cache buffers or the read-ahead block beneath them) and lack
// that word fails the test without another read, so such positions only get
// their events; the word is searched for over the buffer, and only the
// positions that carry it, and those whose header straddles the end of the
// buffer, take the plain sequence of reads and tests. The events and
// everything the tests do stay the same.
#pragma once

#include <cstdint>
#include <type_traits>

#include "io/CFile64Ex.h"
#include "io/WordSearch.h"
#include "session/RecoverySession.h"
#include "session/RunOptions.h"

namespace scan {

// The header size of every layout is at most this.
constexpr uint32_t kMaxHeaderSize = 20;

// A walk's positions are of type Pos: uint32_t (the exported entry's walk,
// which ends after position 0xFFFFFFFF) or uint64_t (to the end of the
// source). The last position a walk may test:
template <class Pos> constexpr uint64_t kLastPosition = Pos(~Pos(0));
// The last position after which the walk sends progress: one past the last
// position (a 64-bit walk ends at the end of the source long before).
template <class Pos>
constexpr uint64_t kLastProgressNext = sizeof(Pos) < sizeof(uint64_t)
                                           ? kLastPosition<Pos> + 1
                                           : kLastPosition<Pos>;

// The word every acceptable header carries, and where.
struct HeaderShape {
  uint32_t size;       // bytes read at every position
  uint32_t wordOffset; // where the word stands in the header
  uint32_t word;

  // As a walk asks it of its headers (see ShapeSet): one size.
  uint32_t Size() const { return size; }
  uint32_t MinSize() const { return size; }
  // The first position from `from` below `end` that carries the word, or
  // `end`; `bytes` holds the bytes from `from` on.
  uint64_t FindCandidate(const uint8_t *bytes, uint64_t from, uint64_t end) {
    return from + FindWord32(bytes + wordOffset, end - from, word);
  }
};

// The headers of several scans walked in one: a position is a candidate
// when it carries any one's word. The header read at a position is as long
// as the largest, and each scan tests it only where its own is whole. The
// words are searched for together, in one pass over the bytes.
template <size_t N> class ShapeSet {
public:
  explicit ShapeSet(const HeaderShape (&shapes)[N]) {
    for (size_t i = 0; i < N; ++i) {
      m_words[i] = {shapes[i].word, shapes[i].wordOffset};
      m_size = m_size > shapes[i].size ? m_size : shapes[i].size;
      m_minSize = m_minSize < shapes[i].size ? m_minSize : shapes[i].size;
    }
  }
  uint32_t Size() const { return m_size; }
  uint32_t MinSize() const { return m_minSize; }
  uint64_t FindCandidate(const uint8_t *bytes, uint64_t from, uint64_t end) {
    return from + FindAnyWord32(bytes, end - from, m_words);
  }

private:
  WordAt m_words[N];
  uint32_t m_size = 0;
  uint32_t m_minSize = kMaxHeaderSize;
};

// Calls `scan(policy, position)` with the session's event policy as a
// std::integral_constant and a value of its position type (uint64_t for
// 64-bit positions, uint32_t for the exported entry's), so that each scan
// is instantiated once per combination and chosen here, once.
template <class Scan>
int32_t WithPolicyAndPositions(const RecoverySession &session, Scan scan) {
  using Every = std::integral_constant<EventPolicy, EventPolicy::EveryPosition>;
  using Thinned = std::integral_constant<EventPolicy, EventPolicy::Thinned>;
  const bool thin = session.options.events == EventPolicy::Thinned;
  if (session.options.widePositions)
    return thin ? scan(Thinned(), uint64_t()) : scan(Every(), uint64_t());
  return thin ? scan(Thinned(), uint32_t()) : scan(Every(), uint32_t());
}

// Which positions get the cancel query before them and the progress event
// after them: every one, or one in kThinnedEventStride.
template <EventPolicy Policy> struct Events {
  static bool AsksCancelBefore(uint64_t) { return true; }
  static bool ReportsProgressAfter(uint64_t) { return true; }
};
template <> struct Events<EventPolicy::Thinned> {
  static bool AsksCancelBefore(uint64_t p) {
    return p % kThinnedEventStride == 0;
  }
  static bool ReportsProgressAfter(uint64_t p) {
    return (p + 1) % kThinnedEventStride == 0;
  }
};

// The two events of each position of [from, to) with one progress value:
// the cancel query before it and the progress event `value` after it. The
// position whose cancel query was answered nonzero (its progress event not
// sent), else `to`. This loop is where a walk over bytes without headers
// spends its time: it is one function for every walk, placed on a 64-byte
// boundary so that the loop sits in one fetch block wherever the rest of
// the library's code moves it (a loop across two ran about 6% slower).
uint64_t SendPositionEvents(EventCallback callback, void *context,
                            uint8_t *value, uint64_t from, uint64_t to);

// The events of the positions [from, to), in order, for positions whose
// test fails; false when a cancel query was answered nonzero (the walk then
// ends before that position). `Progress::At(next)` is the value after the
// position before `next`, `ChangesAt()` the first `next` with another.
template <EventPolicy Policy, class Progress>
bool SendEvents(const RecoverySession &session, uint64_t from, uint64_t to,
                Progress &progress) {
  const EventCallback callback = session.callback;
  void *const context = session.context;
  if (callback == nullptr)
    return true;
  if (Policy == EventPolicy::EveryPosition) {
    // Runs of positions with one progress value: two calls a position.
    for (uint64_t p = from; p < to;) {
      uint8_t value = progress.At(p + 1);
      const uint64_t changes = progress.ChangesAt() - 1;
      uint64_t end = changes < to ? changes : to;
      if (end <= p) // only past the length taken at the start
        end = p + 1;
      p = SendPositionEvents(callback, context, &value, p, end);
      if (p < end)
        return false;
    }
    return true;
  }
  // Only the positions next to a multiple of the stride have events.
  constexpr uint64_t stride = kThinnedEventStride;
  for (uint64_t p = from; p < to;) {
    const uint64_t r = p % stride;
    if (r == 0 && callback(EVENT_CANCEL_QUERY, nullptr, context) != 0)
      return false;
    if (r == stride - 1) {
      uint8_t value = progress.At(p + 1);
      callback(EVENT_PROGRESS, &value, context);
      ++p;
    } else {
      p += stride - 1 - r;
    }
  }
  return true;
}

// The fast path from the reader's position: sends the events of every
// position up to the first that carries the word or whose header is not in
// one of the reader's buffers, or up to `stop`, and leaves the reader
// there. False when cancelled.
template <class Pos, EventPolicy Policy, class Progress, class Shape>
bool SkipToCandidate(const RecoverySession &session, CFile64Ex &reader,
                     Shape &shape, Progress &progress, uint64_t stop) {
  const uint64_t from = reader.GetPosition();
  const CFile64Ex::HeldBytes buffer = reader.HeldAt(from, shape.Size());
  if (buffer.data == nullptr)
    return true;
  // The positions whose whole header is in the buffer; the last 32-bit
  // position is left to the plain sequence, which ends the walk.
  uint64_t end = buffer.offset + buffer.valid - shape.Size() + 1;
  if (end > kLastPosition<Pos>)
    end = kLastPosition<Pos>;
  if (end > stop)
    end = stop;
  if (from >= end)
    return true;
  const uint8_t *bytes = buffer.data + (from - buffer.offset);
  const uint64_t candidate = shape.FindCandidate(bytes, from, end);
  if (!SendEvents<Policy>(session, from, candidate, progress))
    return false;
  reader.Seek(int64_t(candidate), CFile64::begin);
  return true;
}

// Walks every position from the reader's position on while a whole header
// (of the smallest shape) can be read there: the cancel query, the header
// read, `test(p, header, got)` with the `got` bytes read (as many as the
// largest shape's header, fewer only at the end), then the reader moved to
// p + 1 and the progress event (sent only for a source of nonzero
// `length`). Ends on a cancel, at the end of the source or after the last
// position of Pos. Tells the run's `scanned` how far it got. `Shape` is a
// HeaderShape or a ShapeSet. With a `stop`, the walk also ends before
// that position (a header that starts before it is read whole, past it),
// so that a walk over one range of the source tests exactly the positions
// that a walk over the whole tests in that range.
template <class Pos, EventPolicy Policy, class Progress, class Shape,
          class Test>
void WalkPositions(RecoverySession &session, CFile64Ex &reader, uint64_t length,
                   Shape shape, Progress &progress, Test test,
                   uint64_t stop = UINT64_MAX) {
  const bool fast = session.options.fastPaths && length != 0;
  uint8_t header[kMaxHeaderSize];
  ScanExtent reached{reader.GetPosition(), false};
  for (;;) {
    if (fast &&
        !SkipToCandidate<Pos, Policy>(session, reader, shape, progress, stop))
      break;
    const uint64_t at = reader.GetPosition();
    if (at >= stop) {
      reached.bytes = stop;
      break;
    }
    const Pos p = static_cast<Pos>(at);
    reached.bytes = p;
    if (Events<Policy>::AsksCancelBefore(p) &&
        session.Send(EVENT_CANCEL_QUERY, nullptr) != 0)
      break;
    const uint32_t got = reader.Read(header, shape.Size());
    if (got < shape.MinSize()) {
      reached = {length, true};
      break;
    }
    test(p, static_cast<const uint8_t *>(header), got);
    const uint64_t next = uint64_t(p) + 1;
    reached.bytes = next;
    reader.Seek(int64_t(next), CFile64::begin);
    if (length != 0 && Events<Policy>::ReportsProgressAfter(p)) {
      uint8_t value = progress.At(next);
      session.Send(EVENT_PROGRESS, &value);
    }
    if (next > kLastPosition<Pos>)
      break;
  }
  if (session.options.scanned != nullptr)
    *session.options.scanned = reached;
}

} // namespace scan
