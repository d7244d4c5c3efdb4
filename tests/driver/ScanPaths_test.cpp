// The scans with their fast paths against the same scans without them: over
// many small generated sources, both must send the same events in the same
// order with the same values and write the same files, under either event
// policy. And the thinned events change nothing but the per-position
// events.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

constexpr uint32_t kPage = 4096;

std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes)
    c = static_cast<char>(random());
  return bytes;
}

// One way of scanning: the source's name picks DBX or MBX, the layout the
// DBX block layout.
struct ScanKind {
  const char *name;
  const char *file;
  BlockLayout layout;
};

const ScanKind kScans[] = {
    {"engine layout", "f.dbx", BlockLayout::Engine},
    {"live layout", "f.dbx", BlockLayout::Live},
    {"mbx", "f.mbx", BlockLayout::Engine},
};

// Distances of the messages' first bytes from a 4 KiB boundary: headers that
// end right at it, straddle it or start on it.
const int kAroundBoundary[] = {-20, -16, -13, -8, -4, -1, 0, 1, 3};

// `base` with one message of the scan's kind starting near every 4 KiB
// boundary (one distance per boundary), and with the 32-bit word that a
// header must carry planted alone at other such places, so that false
// candidates sit around the boundaries too.
std::string MessagesAroundBoundaries(const ScanKind &scan, std::string base,
                                     int firstDistance) {
  const size_t pages = base.size() / kPage;
  for (size_t k = 1; k < pages; ++k) {
    const int d = kAroundBoundary[(size_t(firstDistance) + k) %
                                  (sizeof(kAroundBoundary) / sizeof(int))];
    const uint32_t at = uint32_t(int64_t(k * kPage) + d);
    const std::string text =
        zt::MailText("Boundary " + std::to_string(k), 300 + 97 * k);
    if (scan.layout == BlockLayout::Live) {
      zt::LiveBuilder live;
      live.bytes = base;
      live.Message({at, at + 0x700}, text, 0x40);
      base = live.bytes;
      zt::PutLE32(base, at + 0x400 + 4, 0x200); // a false candidate
    } else if (std::string(scan.file) == "f.mbx") {
      zt::PutMbxRecord(base, at, uint32_t(16 + text.size()),
                       uint32_t(text.size()), text);
      zt::PutLE32(base, at + 0x700, 0x7F007F00u);
      zt::PutLE32(base, at + 0x700 + 8, 15); // too short a record
    } else {
      zt::DbxBuilder dbx;
      dbx.bytes = base;
      dbx.Message({at, at + 0x700}, text, 0x40);
      base = dbx.bytes;
      zt::PutLE32(base, at + 0x400 + 8, 528);
    }
  }
  return base;
}

struct Source {
  std::string label;
  std::string bytes;
  // Bytes [begin, end) that cannot be read (none when equal).
  uint64_t unreadableBegin = 0, unreadableEnd = 0;
};

std::vector<Source> Sources(const ScanKind &scan) {
  std::vector<Source> sources = {
      {"empty", ""},
      {"shorter than a header", std::string(15, '\x7F')},
      {"all zero", std::string(2 * kPage + 5, '\0')},
      {"random", RandomBytes(3 * kPage + 37, 7)},
  };
  for (int first = 0; first < 3; ++first) {
    const std::string bytes = MessagesAroundBoundaries(
        scan, RandomBytes(5 * kPage + 11, 100 + uint32_t(first)), first);
    sources.push_back({"around boundaries " + std::to_string(first), bytes});
    for (size_t shift : {1, 2, 3, 7})
      sources.push_back({"around boundaries " + std::to_string(first) +
                             " shifted by " + std::to_string(shift),
                         std::string(shift, '\x55') + bytes});
  }
  sources.push_back(
      {"zeros around boundaries",
       MessagesAroundBoundaries(scan, std::string(4 * kPage, '\0'), 5)});
  return sources;
}

// The event lines of a run, with the source's path (which differs from run
// to run) taken out.
Lines EventLines(const zt::RunResult &run) {
  Lines lines = run.recorder.Lines();
  for (std::string &line : lines)
    for (size_t at; (at = line.find(run.source)) != std::string::npos;)
      line.replace(at, run.source.size(), "<source>");
  return lines;
}

// A cancel answer that turns nonzero at the `at`th query (never for 0).
std::function<int32_t(const zt::Recorder &)> CancelAt(uint64_t at) {
  if (at == 0)
    return {};
  uint64_t queries = 0;
  return [queries, at](const zt::Recorder &) mutable {
    return ++queries >= at ? 1 : 0;
  };
}

void ExpectSameRun(const ScanKind &scan, const Source &source,
                   uint64_t cancelAt,
                   EventPolicy events = EventPolicy::EveryPosition) {
  RunOptions fast;
  fast.layout = scan.layout;
  fast.events = events;
  RunOptions plain = fast;
  plain.fastPaths = false;
  std::function<void(const std::string &)> damage;
  if (source.unreadableBegin != source.unreadableEnd)
    damage = [&source](const std::string &path) {
      ASSERT_TRUE(zervo::platform::InjectUnreadableRange(
          path.c_str(), source.unreadableBegin, source.unreadableEnd));
    };
  const zt::RunResult a = zt::RecoverBytesWith(source.bytes, scan.file, fast,
                                               CancelAt(cancelAt), damage);
  const zt::RunResult b = zt::RecoverBytesWith(source.bytes, scan.file, plain,
                                               CancelAt(cancelAt), damage);
  SCOPED_TRACE(std::string(scan.name) + ", " + source.label + ", cancel at " +
               std::to_string(cancelAt) +
               (events == EventPolicy::Thinned ? ", thinned" : ""));
  EXPECT_EQ(a.result, b.result);
  EXPECT_EQ(a.files, b.files);
  const Lines fastLines = EventLines(a), plainLines = EventLines(b);
  ASSERT_EQ(fastLines.size(), plainLines.size());
  for (size_t i = 0; i < fastLines.size(); ++i)
    ASSERT_EQ(fastLines[i], plainLines[i]) << "event " << i;
}

// A source that spans several strides of the thinned events, with
// messages around its 4 KiB boundaries.
std::string LongSource(const ScanKind &scan) {
  return MessagesAroundBoundaries(
      scan, RandomBytes(3 * kThinnedEventStride + 5 * kPage + 9, 21), 1);
}

TEST(ScanPaths, FastPathsSendTheSameEventsAndWriteTheSameFiles) {
  for (const ScanKind &scan : kScans) {
    for (const Source &source : Sources(scan))
      for (EventPolicy events :
           {EventPolicy::EveryPosition, EventPolicy::Thinned})
        ExpectSameRun(scan, source, 0, events);
    ExpectSameRun(scan, {"long", LongSource(scan)}, 0, EventPolicy::Thinned);
  }
}

// Sources longer than the reader's read-ahead block, with every event:
// the fast path searches the block itself, and where a read fails (an
// unreadable range inside the first block, across its end, near the end of
// the source) the block holds nothing and the cache buffers are searched.
TEST(ScanPaths, LongSourcesAndUnreadableRangesGiveTheSameRuns) {
  constexpr uint64_t block = 0x20000;
  for (const ScanKind &scan : kScans) {
    const std::string bytes = MessagesAroundBoundaries(
        scan, RandomBytes(block + 3 * kPage + 9, 31), 2);
    ExpectSameRun(scan, {"long", bytes}, 0);
    if (!zervo::platform::FaultSeamAvailable())
      continue; // Windows: no unreadable ranges to be had
    for (const auto &range : {std::pair<uint64_t, uint64_t>{0x3000, 0x3200},
                              {block - 0x100, block + 0x300},
                              {bytes.size() - 0x500, bytes.size() - 0x300}}) {
      ExpectSameRun(scan,
                    {"long, unreadable from " + std::to_string(range.first),
                     bytes, range.first, range.second},
                    0);
      zervo::platform::ClearInjectedFaults();
    }
  }
}

TEST(ScanPaths, CancelTakesEffectAtTheSameQueryOnBothPaths) {
  const uint64_t cancelPoints[] = {1,         2,         kPage - 17,
                                   kPage + 3, 3 * kPage, 5 * kPage + 2};
  for (const ScanKind &scan : kScans) {
    const std::string bytes =
        MessagesAroundBoundaries(scan, RandomBytes(6 * kPage + 3, 11), 2);
    for (uint64_t at : cancelPoints)
      ExpectSameRun(scan, {"around boundaries", bytes}, at);
    for (uint64_t at : {1, 2, 3, 4})
      ExpectSameRun(scan, {"long", LongSource(scan)}, at, EventPolicy::Thinned);
  }
}

// The event lines without the per-position events.
Lines WithoutPositionEvents(const zt::RunResult &run) {
  Lines lines;
  for (const std::string &line : EventLines(run))
    if (line.rfind("CANCEL_QUERY", 0) != 0 && line.rfind("PROGRESS", 0) != 0)
      lines.push_back(line);
  return lines;
}

TEST(ScanPaths, ThinnedEventsChangeNothingButThePositionEvents) {
  for (const ScanKind &scan : kScans) {
    RunOptions every;
    every.layout = scan.layout;
    RunOptions thinned = every;
    thinned.events = EventPolicy::Thinned;
    const std::string bytes = LongSource(scan);
    const zt::RunResult a = zt::RecoverBytesWith(bytes, scan.file, every);
    const zt::RunResult b = zt::RecoverBytesWith(bytes, scan.file, thinned);
    SCOPED_TRACE(scan.name);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.files, b.files);
    EXPECT_EQ(WithoutPositionEvents(a), WithoutPositionEvents(b));
    // A query before every multiple of the stride, the first position's
    // included (the second pass of a DBX scan asks once per message more).
    const size_t strides = (bytes.size() - 1) / kThinnedEventStride + 1;
    const size_t messages =
        std::string(scan.file) == "f.dbx" ? b.files.size() : 0;
    EXPECT_EQ(b.recorder.Texts(EVENT_CANCEL_QUERY).size(), strides + messages);
  }
}

TEST(ScanPaths, SourcesHoldTheMessagesTheyWereMadeWith) {
  // Guards the generator: a differential test over sources without
  // messages would prove little.
  for (const ScanKind &scan : kScans) {
    RunOptions options;
    options.layout = scan.layout;
    const std::string bytes =
        MessagesAroundBoundaries(scan, RandomBytes(5 * kPage + 11, 100), 0);
    const zt::RunResult run = zt::RecoverBytesWith(bytes, scan.file, options);
    size_t boundaryMessages = 0;
    for (const auto &file : run.files)
      boundaryMessages += file.first.rfind("Boundary ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(boundaryMessages, 4u) << scan.name;
  }
}

} // namespace
