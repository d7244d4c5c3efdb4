// A walk over the positions of a source split into ranges that threads walk
// side by side, for a scan whose finds can be put together afterwards in
// position order as one walk would have found them (see scanall/).
//
// The threads, each with a reader of its own, take the ranges in order,
// each the next range not yet taken when it is done with one: so they read
// near one another (a disk is read almost in order) and the one that gets
// less of the processor walks less. While they walk, the calling thread
// sends the events: the cancel query, whose answer stops every thread, and
// the progress of all ranges together.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "io/CFile64Ex.h"
#include "session/RecoverySession.h"
#include "session/RunOptions.h"

namespace scan {

// One range [from, stop) of the source, and how far its walk got. A scan's
// range type derives from it and adds what the walk over it finds.
struct WalkRange {
  uint64_t from = 0;
  uint64_t stop = UINT64_MAX;
  ScanExtent reached; // {from, false} until it is walked
};

// How many threads walk `positions`: the run's number, or one a core and at
// most one for each 16 MiB; never more than the positions. One under the
// every-position events.
uint64_t ThreadCount(const RunOptions &options, uint64_t positions);

// How many ranges `threads` threads take in turn: 16 MiB each, or more for
// four each at least; never more than the positions. One for one thread.
uint64_t RangeCount(uint64_t threads, uint64_t positions);

// `count` ranges of about one length over [0, positions), in order.
template <class Range>
std::vector<std::unique_ptr<Range>> SplitPositions(uint64_t positions,
                                                   uint64_t count) {
  std::vector<std::unique_ptr<Range>> ranges;
  for (uint64_t i = 0; i < count; ++i) {
    ranges.push_back(std::make_unique<Range>());
    Range &range = *ranges.back();
    range.from = positions / count * i + positions % count * i / count;
    range.reached = {range.from, false};
    if (i > 0)
      ranges[i - 1]->stop = range.from;
  }
  return ranges;
}

// The walk's state shared by the threads and the calling thread.
struct SharedWalk {
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable done;
  size_t running = 0;
};

// The events of a range's walk (context: the SharedWalk): the cancel query
// answers whether the calling thread was told to stop.
int32_t ZERVO_CALL RangeEvents(int32_t code, const void *, void *context);

// A range's progress as its walk asks for it: the next position to walk,
// kept for the calling thread; the walk itself sends no value.
struct RangeProgress {
  std::atomic<uint64_t> next{0};
  uint8_t At(uint64_t position) {
    next.store(position, std::memory_order_relaxed);
    return 0;
  }
  uint64_t ChangesAt() const { return UINT64_MAX; }
};

// How often the calling thread sends its events while the ranges are
// walked.
constexpr std::chrono::milliseconds kEventInterval(20);

// Walks `ranges` with `threadCount` threads, the first with `reader` and
// every other with a reader of its own (fewer when one cannot be opened),
// each taking the next range not yet taken and calling
// `walk(events, reader, progress, range)` for it, under the thinned events
// of a session of its own; the calling thread sends the events meanwhile,
// a progress event for each kThinnedEventStride positions that the ranges
// together walked, with the value `Progress(next, length)`. The ranges
// after the first one that a cancel ended early (or kept from being
// walked) are dropped; the run's `scanned` tells how far the walk got.
template <uint8_t (*Progress)(uint64_t next, uint64_t length), class Range,
          class Walk>
void WalkRanges(RecoverySession &session, CFile64Ex &reader, uint64_t length,
                uint64_t threadCount,
                std::vector<std::unique_ptr<Range>> &ranges, Walk walk) {
  std::vector<std::unique_ptr<CFile64Ex>> readers;
  while (readers.size() + 1 < threadCount) {
    auto own = std::make_unique<CFile64Ex>(4096);
    own->ReportUnreadableTo(session.options.unreadable);
    if (!own->Open(reader.GetFilePath(),
                   CFile64::typeBinary | CFile64::shareDenyWrite))
      break;
    readers.push_back(std::move(own));
  }

  SharedWalk shared;
  std::vector<RangeProgress> progress(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i)
    progress[i].next = ranges[i]->from;
  std::atomic<size_t> nextRange{0};
  std::vector<std::exception_ptr> failures(readers.size() + 1);
  shared.running = readers.size() + 1;
  // Declared after everything the threads use, so that however this
  // function is left, they are stopped and joined before that goes.
  struct Threads {
    SharedWalk &shared;
    std::vector<std::thread> started;
    ~Threads() {
      shared.stop = true;
      for (std::thread &thread : started)
        if (thread.joinable())
          thread.join();
    }
  } threads{shared, {}};
  for (size_t t = 0; t <= readers.size(); ++t) {
    CFile64Ex &own = t == 0 ? reader : *readers[t - 1];
    threads.started.emplace_back([&, t] {
      try {
        RunOptions options = session.options;
        for (size_t i; !shared.stop && (i = nextRange++) < ranges.size();) {
          Range &range = *ranges[i];
          options.scanned = &range.reached;
          RecoverySession events(&RangeEvents, &shared, options);
          walk(events, own, progress[i], range);
          progress[i].next = std::min(range.reached.bytes, range.stop);
        }
      } catch (...) {
        failures[t] = std::current_exception();
        shared.stop = true;
      }
      std::lock_guard<std::mutex> hold(shared.lock);
      --shared.running;
      shared.done.notify_one();
    });
  }

  // As in one walk, a progress event stands for kThinnedEventStride
  // positions walked (a host may count them): one for each stride that the
  // ranges together walked, with the value after that many positions.
  uint64_t strides = 0;
  const auto sendProgress = [&](uint64_t walked) {
    for (const uint64_t due = walked / kThinnedEventStride; strides < due;) {
      ++strides;
      uint8_t value = Progress(strides * kThinnedEventStride, length);
      session.Send(EVENT_PROGRESS, &value);
    }
  };
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(shared.lock);
      shared.done.wait_for(hold, kEventInterval,
                           [&] { return shared.running == 0; });
      if (shared.running == 0)
        break;
    }
    if (!shared.stop && session.Send(EVENT_CANCEL_QUERY, nullptr) != 0)
      shared.stop = true;
    uint64_t walked = 0;
    for (size_t i = 0; i < ranges.size(); ++i)
      walked +=
          progress[i].next.load(std::memory_order_relaxed) - ranges[i]->from;
    sendProgress(walked);
  }
  for (std::thread &thread : threads.started)
    thread.join();
  for (const std::exception_ptr &failure : failures)
    if (failure)
      std::rethrow_exception(failure);

  // The ranges up to the first one that a cancel ended early, as one walk
  // would have found them; the walk got as far as that one did.
  ScanExtent reached;
  uint64_t walked = 0;
  size_t kept = 0;
  while (kept < ranges.size()) {
    const Range &range = *ranges[kept++];
    reached = range.reached;
    walked += std::min(reached.bytes, range.stop) - range.from;
    if (!reached.toTheEnd && reached.bytes < range.stop)
      break;
  }
  ranges.resize(kept);
  if (session.options.scanned != nullptr)
    *session.options.scanned = reached;
  sendProgress(walked);
}

} // namespace scan
