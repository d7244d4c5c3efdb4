// Every scan of one source in one walk, for a disk image that may hold
// folders of every kind: each byte is read once and tested against each
// layout. Each scan's messages, their numbers and their order are those of
// the scan run alone (the maps, the chains and the record tests do not
// depend on one another); only the order between scans differs: the MBX
// records come first, then the chains of the live layout, then those of
// the engine's layout.
//
// Under the thinned events the walk is split into ranges of the source,
// one a thread, each with a reader of its own: the ranges keep what they
// find, and after the walk their finds are put together in position order
// (dbx::MergeHeads for the chains), so the messages and their numbers are
// those of one walk however many threads walked. While the threads walk,
// the calling thread sends the events: the cancel query, whose answer
// stops every thread, and the progress of all ranges together. Under the
// every-position events there is one walk, on the calling thread.
#include "driver/ScanAll.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "dbx/DbxPasses.h"
#include "dbx/LiveBlockLayout.h"
#include "io/CFile64Ex.h"
#include "mbx/MbxRecord.h"
#include "output/MessageFile.h"
#include "session/Guard.h"
#include "session/PositionScan.h"
#include "session/ProgressSteps.h"
#include "session/RecoverySession.h"

namespace {

// Walk progress, 0 to 49, as in the first pass of a DBX scan; the chains
// delivered after the walk take it on to 100.
uint8_t WalkProgress(uint64_t nextPosition, uint64_t length) {
  return static_cast<uint8_t>(nextPosition * 50 / length);
}

// A range shorter than this gets no thread of its own unless the run asks
// for a number of threads.
constexpr uint64_t kMinRangeBytes = uint64_t{16} << 20;
// How often the calling thread sends its events while the ranges are
// walked.
constexpr std::chrono::milliseconds kEventInterval(20);

template <class Pos> struct Maps;
template <> struct Maps<uint32_t> { using Map = OffsetMap; };
template <> struct Maps<uint64_t> { using Map = WideOffsetMap; };

// What the walk over one range [from, stop) of the source finds.
template <class Pos> struct RangeFinds {
  using Map = typename Maps<Pos>::Map;
  uint64_t from = 0;
  uint64_t stop = UINT64_MAX;
  dbx::RangeHeads<LiveBlockLayout, Pos, Map> live;
  dbx::RangeHeads<EngineBlockLayout, Pos, Map> engine;
  std::vector<std::pair<Pos, uint32_t>> records; // MBX: position, data bytes
  ScanExtent reached;
};

// Walks the range of `finds` with `reader`; the session's events and its
// `scanned` are those of the walk.
template <class Pos, EventPolicy Policy, class Progress>
void WalkRange(RecoverySession &session, CFile64Ex &reader, uint64_t length,
               Progress &progress, RangeFinds<Pos> &finds) {
  reader.Seek(int64_t(finds.from), CFile64::begin);
  // The walk reads the range and the header of its last position.
  reader.ReadsForwardTo(
      finds.stop >= length
          ? length
          : std::min(length, finds.stop + scan::kMaxHeaderSize));
  const scan::HeaderShape shapes[] = {
      {LiveBlockLayout::kHeaderSize, LiveBlockLayout::kHeadWordOffset,
       LiveBlockLayout::kHeadWord},
      {EngineBlockLayout::kHeaderSize, EngineBlockLayout::kHeadWordOffset,
       EngineBlockLayout::kHeadWord},
      {MbxRecord::kHeaderSize, MbxRecord::kHeadWordOffset,
       MbxRecord::kHeadWord}};
  scan::WalkPositions<Pos, Policy>(
      session, reader, length, scan::ShapeSet<3>(shapes), progress,
      [&](Pos p, const uint8_t *header, uint32_t got) {
        if (got >= LiveBlockLayout::kHeaderSize)
          finds.live.Test(reader, p, header);
        if (got >= EngineBlockLayout::kHeaderSize)
          finds.engine.Test(reader, p, header);
        if (got >= MbxRecord::kHeaderSize && MbxRecord::IsAccepted(header))
          finds.records.emplace_back(p, MbxRecord::DataLength(header));
      },
      finds.stop);
  reader.ReadsForwardTo(0); // the chains are read out of order
  finds.live.Finish();
  finds.engine.Finish();
}

// The walk's state shared by the threads and the calling thread.
struct SharedWalk {
  std::atomic<bool> stop{false};
  std::mutex lock;
  std::condition_variable done;
  size_t running = 0;
};

// The events of a range's walk: the cancel query answers whether the
// calling thread was told to stop; progress is taken from the position.
int32_t ZERVO_CALL RangeEvents(int32_t code, const void *, void *context) {
  const SharedWalk &shared = *static_cast<const SharedWalk *>(context);
  return code == EVENT_CANCEL_QUERY &&
                 shared.stop.load(std::memory_order_relaxed)
             ? 1
             : 0;
}

// A range's progress: the next position to walk, for the calling thread.
struct RangeProgress {
  std::atomic<uint64_t> next{0};
  uint8_t At(uint64_t position) {
    next.store(position, std::memory_order_relaxed);
    return 0;
  }
  uint64_t ChangesAt() const { return UINT64_MAX; }
};

// How many ranges: the run's number of threads, or one a core with at
// least kMinRangeBytes each; never more than the positions.
uint64_t RangeCount(const RunOptions &options, uint64_t positions) {
  if (options.events != EventPolicy::Thinned || positions == 0)
    return 1;
  uint64_t count = options.walkThreads;
  if (count == 0) {
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    count = std::min(cores, std::max<uint64_t>(1, positions / kMinRangeBytes));
  }
  return std::min(count, positions);
}

// Walks the ranges of `ranges` side by side, one thread each, the first
// with `reader` and every other with a reader of its own; the calling
// thread sends the events meanwhile. Ranges whose reader cannot be opened
// are joined to the range before. The ranges after the first one that a
// cancel ended early are dropped.
template <class Pos>
void WalkRanges(RecoverySession &session, CFile64Ex &reader, uint64_t length,
                std::vector<std::unique_ptr<RangeFinds<Pos>>> &ranges) {
  std::vector<std::unique_ptr<CFile64Ex>> readers;
  for (size_t i = 1; i < ranges.size();) {
    auto own = std::make_unique<CFile64Ex>(4096);
    if (own->Open(reader.GetFilePath(),
                  CFile64::typeBinary | CFile64::shareDenyWrite)) {
      readers.push_back(std::move(own));
      ++i;
    } else {
      ranges[i - 1]->stop = ranges[i]->stop;
      ranges.erase(ranges.begin() + std::ptrdiff_t(i));
    }
  }

  SharedWalk shared;
  RunOptions options = session.options;
  options.scanned = nullptr;
  std::vector<std::unique_ptr<RecoverySession>> sessions;
  std::vector<RangeProgress> progress(ranges.size());
  std::vector<std::exception_ptr> failures(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    options.scanned = &ranges[i]->reached;
    sessions.push_back(
        std::make_unique<RecoverySession>(&RangeEvents, &shared, options));
    progress[i].next = ranges[i]->from;
  }
  shared.running = ranges.size();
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
  for (size_t i = 0; i < ranges.size(); ++i) {
    CFile64Ex &own = i == 0 ? reader : *readers[i - 1];
    threads.started.emplace_back([&, i, length] {
      try {
        WalkRange<Pos, EventPolicy::Thinned>(*sessions[i], own, length,
                                             progress[i], *ranges[i]);
      } catch (...) {
        failures[i] = std::current_exception();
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
      uint8_t value = WalkProgress(strides * kThinnedEventStride, length);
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
    const RangeFinds<Pos> &range = *ranges[kept++];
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

template <EventPolicy Policy, class Pos>
int32_t ScanAllWith(RecoverySession &session, CFile64Ex &reader,
                    const CString &outputFolder) {
  using Map = typename Maps<Pos>::Map;
  Map liveVisited, liveHeads, engineVisited, engineHeads;
  uint32_t found = 0;
  MessageFile live(session, outputFolder, MessageScan::Held);
  MessageFile engine(session, outputFolder, MessageScan::Deleted);
  MessageFile mbx(session, outputFolder, MessageScan::Mbx);
  Guarded(
      [&] {
        const uint64_t length = reader.GetLength();
        // The positions a walk tests: to the end, or to the last of Pos.
        const uint64_t positions =
            sizeof(Pos) < sizeof(uint64_t)
                ? std::min<uint64_t>(length, scan::kLastPosition<Pos> + 1)
                : length;
        const uint64_t count = RangeCount(session.options, positions);
        std::vector<std::unique_ptr<RangeFinds<Pos>>> ranges;
        for (uint64_t i = 0; i < count; ++i) {
          ranges.push_back(std::make_unique<RangeFinds<Pos>>());
          ranges.back()->from =
              positions / count * i + positions % count * i / count;
          if (i > 0)
            ranges[i - 1]->stop = ranges.back()->from;
        }
        if (ranges.size() == 1) {
          ProgressSteps<WalkProgress> progress(length,
                                               scan::kLastProgressNext<Pos>);
          WalkRange<Pos, Policy>(session, reader, length, progress, *ranges[0]);
        } else {
          WalkRanges<Pos>(session, reader, length, ranges);
        }

        // The finds of the ranges in position order.
        std::vector<const dbx::RangeHeads<LiveBlockLayout, Pos, Map> *>
            liveRanges;
        std::vector<const dbx::RangeHeads<EngineBlockLayout, Pos, Map> *>
            engineRanges;
        uint32_t records = 0;
        for (const auto &range : ranges) {
          liveRanges.push_back(&range->live);
          engineRanges.push_back(&range->engine);
          records += static_cast<uint32_t>(range->records.size());
        }
        const uint32_t liveCount = dbx::MergeHeads<LiveBlockLayout, Pos>(
            reader, liveRanges, liveVisited, liveHeads);
        const uint32_t engineCount = dbx::MergeHeads<EngineBlockLayout, Pos>(
            reader, engineRanges, engineVisited, engineHeads);
        found = records + liveCount + engineCount;

        // The MBX records, numbered in position order, each after a
        // cancel query.
        uint32_t number = 0;
        for (const auto &range : ranges)
          for (const auto &record : range->records) {
            if (session.Send(EVENT_CANCEL_QUERY, nullptr) != 0)
              return;
            const SourceRanges bytes = {
                {uint64_t(record.first) + MbxRecord::kHeaderSize,
                 record.second}};
            if (!mbx.Deliver(reader, ++number, record.first, 0, bytes))
              session.Send(EVENT_TEMP_OPEN_FAILED, mbx.TempPath().GetString());
          }
        ranges.clear();
        const uint32_t chains = liveCount + engineCount;
        if (dbx::DeliverChains<LiveBlockLayout, Pos>(session, reader, live,
                                                     liveHeads, 0, chains))
          dbx::DeliverChains<EngineBlockLayout, Pos>(
              session, reader, engine, engineHeads, liveCount, chains);
      },
      [&](const CException *e) { SendGeneralError(session, e); },
      [&] { SendUnknownError(session); });
  return found != 0 ? 1 : 0;
}

} // namespace

int32_t ScanAll(RecoverySession &session, CFile64Ex &reader,
                const CString &outputFolder) {
  return scan::WithPolicyAndPositions(session, [&](auto policy, auto position) {
    return ScanAllWith<decltype(policy)::value, decltype(position)>(
        session, reader, outputFolder);
  });
}
