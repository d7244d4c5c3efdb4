// The walk of every scan at once against the three scans run one after
// another: each scan's messages, with their numbers, offsets, shifts and
// bytes, must be the same, with the fast paths and without, under either
// width of positions, however many threads walk the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "driver/Driver.h"
#include "io/CFile64Ex.h"
#include "io/UnreadableRanges.h"
#include "platform/win32.h"
#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

namespace {

// Scan, number, offset, shift, bytes, and how they ended: how, rule, where.
using Message = std::tuple<int, uint32_t, uint64_t, uint32_t, std::string, int,
                           int, uint64_t>;

// Keeps every message it is handed, by scan, in order.
class Collector : public MessageWriter {
public:
  void Write(MessageRecord &record, MessageBytes &bytes) override {
    std::string data;
    char piece[4096];
    while (uint32_t n = bytes.Read(piece, sizeof(piece)))
      data.append(piece, n);
    record.size = data.size();
    record.written = true;
    record.cut = bytes.Cut();
    messages[int(record.scan)].emplace_back(
        int(record.scan), record.number, record.offset, record.shift, data,
        int(bytes.Ending().how), int(bytes.Ending().rule), bytes.Ending().at);
  }
  std::vector<Message> messages[3];
};

// Random bytes with messages of every scan in them, false candidates of
// every word, a chain whose head is reached by another's tail, and MBX
// headers at the very end, where only 16 bytes are left.
std::string MixedSource(uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(0x30000, '\0');
  for (char &c : bytes)
    c = static_cast<char>(random());
  zt::DbxBuilder engine;
  engine.bytes = bytes;
  engine.Message({0x1003, 0x5007}, zt::MailText("Engine one", 900), 0x20);
  engine.Message({0x11001, 0x6005}, zt::MailText("Engine two", 400));
  engine.Message({0x9001}, zt::MailText("Engine tail", 300), 0x77);
  engine.Block(0x8800, 10, 528, 0x9001 + 0x77, "", 0x77); // tail of 0x9001
  zt::LiveBuilder live;
  live.bytes = engine.bytes;
  live.Message({0x2001, 0xA005, 0x12009}, zt::MailText("Live one", 1200), 9);
  live.Message({0x14003}, zt::MailText("Live two", 300));
  bytes = live.bytes;
  const std::string text = zt::MailText("Boxed", 500);
  zt::PutMbxRecord(bytes, 0x7003, uint32_t(16 + text.size()),
                   uint32_t(text.size()), text);
  zt::PutMbxRecord(bytes, 0x18005, 0x4000, 0x3000, text); // runs on
  for (uint32_t at = 0x20000; at < 0x2F000; at += 0x1001) {
    zt::PutLE32(bytes, at + 8, 528);
    zt::PutLE32(bytes, at + 0x101 + 4, 0x200);
    zt::PutLE32(bytes, at + 0x203, 0x7F007F00u);
  }
  zt::PutMbxRecord(bytes, bytes.size() - 18, 16, 0, "");
  zt::PutMbxRecord(bytes, bytes.size() - 16, 16, 0, "");
  return bytes;
}

Collector Collect(const std::string &path, const std::string &out,
                  SourceScan scan, BlockLayout layout, bool wide, bool fast,
                  uint32_t threads = 1, EventCallback callback = nullptr,
                  void *context = nullptr, ScanExtent *scanned = nullptr) {
  Collector collector;
  RunOptions options;
  options.walkThreads = threads;
  options.scan = scan;
  options.layout = layout;
  options.widePositions = wide;
  options.fastPaths = fast;
  options.events = EventPolicy::Thinned;
  options.writer = &collector;
  options.scanned = scanned;
  RunRecovery(path.c_str(), out.c_str(), callback, context, options);
  return collector;
}

TEST(ScanAll, FindsWhatTheScansFindOneByOne) {
  zt::TempDir dir;
  const std::string path = dir / "image.bin";
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    zt::WriteFile(path, MixedSource(seed));
    for (bool wide : {false, true}) {
      for (bool fast : {false, true}) {
        const Collector deleted = Collect(path, dir.path(), SourceScan::Dbx,
                                          BlockLayout::Engine, wide, true);
        const Collector held = Collect(path, dir.path(), SourceScan::Dbx,
                                       BlockLayout::Live, wide, true);
        const Collector mbx = Collect(path, dir.path(), SourceScan::Mbx,
                                      BlockLayout::Engine, wide, true);
        const int d = int(MessageScan::Deleted), h = int(MessageScan::Held),
                  m = int(MessageScan::Mbx);
        for (uint32_t threads : {1u, 2u, 3u, 7u}) {
          const Collector all =
              Collect(path, dir.path(), SourceScan::All, BlockLayout::Engine,
                      wide, fast, threads);
          const std::string where =
              "seed " + std::to_string(seed) + (wide ? " wide" : "") +
              (fast ? " fast" : "") + ", threads " + std::to_string(threads);
          EXPECT_EQ(all.messages[d], deleted.messages[d]) << where;
          EXPECT_EQ(all.messages[h], held.messages[h]) << where;
          EXPECT_EQ(all.messages[m], mbx.messages[m]) << where;
          EXPECT_GE(all.messages[d].size(), 2u) << where;
          EXPECT_GE(all.messages[h].size(), 2u) << where;
          EXPECT_GE(all.messages[m].size(), 4u) << where;
        }
      }
    }
  }
}

// Where the walk is split, the ranges' finds must be put together as one
// walk makes them. Around `b`, where one range ends and the next begins,
// in random bytes:
//  - a chain of the kind (or an MBX record) whose header starts 8 bytes
//    before b and ends after it, the chain's head before it and its last
//    block after it (the later range takes that block for a head of its
//    own, the earlier range's chain reaches it first);
//  - a live head before b that a live chain from after b runs into and
//    takes out of the heads;
//  - a live chain before b whose last block leads to a position after b
//    where a chain of another shift starts: that block is visited, and the
//    block its own chain leads to is a head whose chain goes on (the later
//    range followed the chain from the visited block, so this head's chain
//    is not in its finds).
std::string RangeSource(uint32_t b, int kind) {
  std::mt19937 random(b);
  std::string bytes(0x30000, '\0');
  for (char &c : bytes)
    c = static_cast<char>(random());
  zt::DbxBuilder engine;
  engine.bytes = bytes;
  if (kind == int(MessageScan::Deleted))
    engine.Message({b - 0x300, b - 8, b + 0x400},
                   zt::MailText("Engine across", 1200), 0x21);
  zt::LiveBuilder live;
  live.bytes = engine.bytes;
  if (kind == int(MessageScan::Held))
    live.Message({b - 0x300, b - 8, b + 0x400},
                 zt::MailText("Live across", 1200), 0x21);
  live.Message({b - 0x1800}, zt::MailText("Taken over", 300), 5);
  live.Block(b + 0x1000, 0x200, b - 0x1800 + 5,
             zt::MailText("Taking over", 0x200).substr(0, 0x200), 5);
  const std::string text = zt::MailText("Leading on", 0x200).substr(0, 0x200);
  live.Block(b - 0x2C00, 0x200, b - 0x2900 + 0x11, text, 0x11);
  live.Block(b - 0x2900, 0x200, b + 0x2000 + 0x11, text, 0x11);
  live.Message({b + 0x2000, b + 0x2400, b + 0x2800},
               zt::MailText("Other shift", 1200), 0x33);
  bytes = live.bytes;
  if (kind == int(MessageScan::Mbx)) {
    const std::string boxed = zt::MailText("Boxed across", 400);
    zt::PutMbxRecord(bytes, b - 8, uint32_t(16 + boxed.size()),
                     uint32_t(boxed.size()), boxed);
  }
  return bytes;
}

bool HasOffset(const std::vector<Message> &messages, uint64_t offset) {
  for (const Message &message : messages)
    if (std::get<2>(message) == offset)
      return true;
  return false;
}

TEST(ScanAll, ThreadsFindWhatOneWalkFinds) {
  zt::TempDir dir;
  const std::string path = dir / "image.bin";
  const int d = int(MessageScan::Deleted), h = int(MessageScan::Held),
            m = int(MessageScan::Mbx);
  for (uint32_t threads : {2u, 3u, 7u}) {
    // Four ranges for each thread: they end at 0x30000 * i / (4 * threads),
    // rounded down, so at 0x30000 / threads too.
    const uint32_t b = 0x30000 / threads;
    for (int kind : {d, h, m}) {
      zt::WriteFile(path, RangeSource(b, kind));
      const std::string where = "threads " + std::to_string(threads) +
                                ", across: scan " + std::to_string(kind);
      const Collector split = Collect(path, dir.path(), SourceScan::All,
                                      BlockLayout::Engine, true, true, threads);
      const Collector one = Collect(path, dir.path(), SourceScan::All,
                                    BlockLayout::Engine, true, true, 1);
      const Collector alone[3] = {Collect(path, dir.path(), SourceScan::Dbx,
                                          BlockLayout::Engine, true, true),
                                  Collect(path, dir.path(), SourceScan::Dbx,
                                          BlockLayout::Live, true, true),
                                  Collect(path, dir.path(), SourceScan::Mbx,
                                          BlockLayout::Engine, true, true)};
      for (int scan : {d, h, m}) {
        EXPECT_EQ(split.messages[scan], one.messages[scan]) << where;
        EXPECT_EQ(split.messages[scan], alone[scan].messages[scan]) << where;
      }
      // The fixture does what it says.
      if (kind == m) {
        EXPECT_TRUE(HasOffset(split.messages[m], b - 8)) << where;
      } else {
        EXPECT_TRUE(HasOffset(split.messages[kind], b - 0x300)) << where;
        EXPECT_FALSE(HasOffset(split.messages[kind], b - 8)) << where;
        EXPECT_FALSE(HasOffset(split.messages[kind], b + 0x400)) << where;
      }
      EXPECT_TRUE(HasOffset(split.messages[h], b + 0x1000)) << where;
      EXPECT_FALSE(HasOffset(split.messages[h], b - 0x1800)) << where;
      EXPECT_TRUE(HasOffset(split.messages[h], b - 0x2C00)) << where;
      EXPECT_FALSE(HasOffset(split.messages[h], b + 0x2000)) << where;
      EXPECT_TRUE(HasOffset(split.messages[h], b + 0x2400)) << where;
      EXPECT_FALSE(HasOffset(split.messages[h], b + 0x2800)) << where;
    }
  }
}

// A cancel while the threads walk, or after: whatever the threads found is
// not delivered, the progress never falls and the run ends at 100.
struct CancelWatch {
  int queries = 0;
  int cancelAt = 0; // the query answered nonzero, and every one after it
  std::vector<int> progress;
  static int32_t ZERVO_CALL Event(int32_t code, const void *data,
                                  void *context) {
    CancelWatch &watch = *static_cast<CancelWatch *>(context);
    if (code == EVENT_PROGRESS)
      watch.progress.push_back(*static_cast<const uint8_t *>(data));
    return code == EVENT_CANCEL_QUERY && ++watch.queries >= watch.cancelAt;
  }
};

TEST(ScanAll, ACancelStopsEveryThread) {
  zt::TempDir dir;
  const std::string path = dir / "image.bin";
  // Far longer than the threads walk before the first queries come.
  zt::WriteFile(path, MixedSource(7));
  const uint64_t length = uint64_t{2} << 30;
  std::filesystem::resize_file(path, length);
  for (uint32_t threads : {1u, 3u}) {
    for (int cancelAt : {1, 2}) {
      CancelWatch watch;
      watch.cancelAt = cancelAt;
      ScanExtent scanned;
      const Collector collector =
          Collect(path, dir.path(), SourceScan::All, BlockLayout::Engine, true,
                  true, threads, &CancelWatch::Event, &watch, &scanned);
      const std::string where = "threads " + std::to_string(threads) +
                                ", cancel at query " + std::to_string(cancelAt);
      for (const auto &messages : collector.messages)
        EXPECT_TRUE(messages.empty()) << where;
      EXPECT_TRUE(std::is_sorted(watch.progress.begin(), watch.progress.end()))
          << where;
      ASSERT_FALSE(watch.progress.empty()) << where;
      EXPECT_EQ(watch.progress.back(), 100) << where;
      EXPECT_FALSE(scanned.toTheEnd) << where;
      EXPECT_LT(scanned.bytes, length) << where;
    }
  }
}

// A progress event of the thinned events stands for a stride of positions
// walked, and the host counts them: the threads send the very events of
// one walk.
TEST(ScanAll, ThreadsSendTheProgressOfOneWalk) {
  zt::TempDir dir;
  const std::string path = dir / "image.bin";
  std::string bytes = MixedSource(3);
  bytes.resize(11 * 0x30000 + 0x1234, 'x');
  zt::WriteFile(path, bytes);
  std::vector<int> progress[2];
  for (uint32_t threads : {1u, 3u}) {
    CancelWatch watch;
    watch.cancelAt = INT32_MAX;
    Collect(path, dir.path(), SourceScan::All, BlockLayout::Engine, true, true,
            threads, &CancelWatch::Event, &watch);
    progress[threads == 1 ? 0 : 1] = watch.progress;
  }
  EXPECT_GT(progress[0].size(), 11u * 3);
  EXPECT_EQ(progress[1], progress[0]);
}

// Faults of the source meet the threads as they meet one walk: sectors
// that cannot be read, across the ends of ranges, come as zeros to every
// reader; a range whose reader cannot be opened (the open fails once the
// run has opened the source) is walked by the range before it.
struct OpenFailsOnceOpened {
  std::string path;
  static int32_t ZERVO_CALL Event(int32_t code, const void *, void *context) {
    if (code == EVENT_COLUMN_COUNT)
      zervo::platform::InjectOpenFailure(
          static_cast<OpenFailsOnceOpened *>(context)->path.c_str(),
          ERROR_ACCESS_DENIED);
    return 0;
  }
};

TEST(ScanAll, ThreadsMeetFaultsAsOneWalkDoes) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "no fault seams on Windows";
  zt::TempDir dir;
  const std::string path = dir / "image.bin";
  const uint32_t b = 0x30000 / 3;
  zt::WriteFile(path, RangeSource(b, int(MessageScan::Held)));
  const auto all = [&](uint32_t threads, EventCallback callback = nullptr,
                       void *context = nullptr) {
    return Collect(path, dir.path(), SourceScan::All, BlockLayout::Engine, true,
                   true, threads, callback, context);
  };
  const Collector intact = all(1);

  ASSERT_TRUE(
      zervo::platform::InjectUnreadableRange(path.c_str(), b - 0x10, b + 0x20));
  ASSERT_TRUE(zervo::platform::InjectUnreadableRange(path.c_str(),
                                                     2 * b - 0x300, 2 * b));
  const Collector damaged = all(1), damagedSplit = all(3);
  zervo::platform::ClearInjectedFaults();
  for (int scan = 0; scan < 3; ++scan)
    EXPECT_EQ(damagedSplit.messages[scan], damaged.messages[scan]) << scan;
  EXPECT_NE(damaged.messages[int(MessageScan::Held)],
            intact.messages[int(MessageScan::Held)]);

  OpenFailsOnceOpened failing{path};
  const Collector joined = all(3, &OpenFailsOnceOpened::Event, &failing);
  CFile64Ex probe;
  EXPECT_FALSE(probe.Open(path.c_str(), CFile64::typeBinary));
  zervo::platform::ClearInjectedFaults();
  for (int scan = 0; scan < 3; ++scan)
    EXPECT_EQ(joined.messages[scan], intact.messages[scan]) << scan;
}

TEST(ScanAll, EveryThreadsReaderReportsWhatItCouldNotRead) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "no fault seams on Windows";
  // A bad sector every 32 KiB of 1 MiB: each of the ranges that the threads
  // take holds some, and only its thread's reader reads them.
  zt::TempDir dir;
  const std::string path = dir / "image.bin";
  zt::WriteFile(path, std::string(0x100000, 'x'));
  for (uint64_t at = 0x1000; at < 0x100000; at += 0x8000)
    ASSERT_TRUE(
        zervo::platform::InjectUnreadableRange(path.c_str(), at, at + 0x200));
  for (uint32_t threads : {1u, 2u, 4u}) {
    UnreadableRanges unreadable;
    RunOptions options;
    options.walkThreads = threads;
    options.scan = SourceScan::All;
    options.widePositions = true;
    options.events = EventPolicy::Thinned;
    options.unreadable = &unreadable;
    RunRecovery(path.c_str(), dir.path().c_str(), nullptr, nullptr, options);
    EXPECT_EQ(unreadable.Count(), 32u) << threads << " threads";
    EXPECT_EQ(unreadable.Bytes(), 32u * 0x200) << threads << " threads";
  }
  zervo::platform::ClearInjectedFaults();
}

} // namespace
