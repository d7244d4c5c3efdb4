// Every scan of one source in one walk, for a disk image that may hold
// folders of every kind: each byte is read once and tested against each
// layout. Each scan's messages, their numbers and their order are those of
// the scan run alone (the maps, the chains and the record tests do not
// depend on one another); only the order between scans differs: the MBX
// records come first, then the chains of the live layout, then those of
// the engine's layout.
//
// Under the thinned events the walk is split into ranges of the source,
// which threads, each with a reader of its own, take in order, each the
// next range not yet taken when it is done with one: so the threads read
// near one another (a disk is read almost in order) and the one that gets
// less of the processor walks less. The ranges keep what they find, and
// after the walk their finds are put together in position order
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

// A thread for each this many bytes of the source at most, unless the run
// asks for a number of threads; and the ranges are this long, or shorter
// so that each thread has four at least.
constexpr uint64_t kRangeBytes = uint64_t{16} << 20;
constexpr uint64_t kRangesPerThread = 4;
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
  ScanExtent reached; // {from, false} until it is walked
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

// How many threads walk: the run's number, or one a core and at most one
// for each kRangeBytes; never more than the positions.
uint64_t ThreadCount(const RunOptions &options, uint64_t positions) {
  if (options.events != EventPolicy::Thinned || positions == 0)
    return 1;
  uint64_t count = options.walkThreads;
  if (count == 0) {
    const uint64_t cores = std::max(1u, std::thread::hardware_concurrency());
    count = std::min(cores, std::max<uint64_t>(1, positions / kRangeBytes));
  }
  return std::min(count, positions);
}

// How many ranges the threads take in turn: kRangeBytes each, or more for
// kRangesPerThread each; never more than the positions.
uint64_t RangeCount(uint64_t threads, uint64_t positions) {
  if (threads <= 1)
    return 1;
  const uint64_t count = std::max(threads * kRangesPerThread,
                                  positions / kRangeBytes +
                                      (positions % kRangeBytes != 0 ? 1 : 0));
  return std::min(count, positions);
}

// Walks the ranges of `ranges` with `threadCount` threads, the first with
// `reader` and every other with a reader of its own (fewer when one cannot
// be opened), each taking the next range not yet taken; the calling thread
// sends the events meanwhile. The ranges after the first one that a cancel
// ended early (or kept from being walked) are dropped.
template <class Pos>
void WalkRanges(RecoverySession &session, CFile64Ex &reader, uint64_t length,
                uint64_t threadCount,
                std::vector<std::unique_ptr<RangeFinds<Pos>>> &ranges) {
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
    threads.started.emplace_back([&, t, length] {
      try {
        RunOptions options = session.options;
        for (size_t i; !shared.stop && (i = nextRange++) < ranges.size();) {
          RangeFinds<Pos> &range = *ranges[i];
          options.scanned = &range.reached;
          RecoverySession events(&RangeEvents, &shared, options);
          WalkRange<Pos, EventPolicy::Thinned>(events, own, length, progress[i],
                                               range);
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
        const uint64_t threads = ThreadCount(session.options, positions);
        const uint64_t count = RangeCount(threads, positions);
        std::vector<std::unique_ptr<RangeFinds<Pos>>> ranges;
        for (uint64_t i = 0; i < count; ++i) {
          ranges.push_back(std::make_unique<RangeFinds<Pos>>());
          RangeFinds<Pos> &range = *ranges.back();
          range.from = positions / count * i + positions % count * i / count;
          range.reached = {range.from, false};
          if (i > 0)
            ranges[i - 1]->stop = range.from;
        }
        if (ranges.size() == 1) {
          ProgressSteps<WalkProgress> progress(length,
                                               scan::kLastProgressNext<Pos>);
          WalkRange<Pos, Policy>(session, reader, length, progress, *ranges[0]);
        } else {
          WalkRanges<Pos>(session, reader, length, threads, ranges);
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
