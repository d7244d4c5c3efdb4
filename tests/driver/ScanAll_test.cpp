// The walk of every scan at once against the three scans run one after
// another: each scan's messages, with their numbers, offsets, shifts and
// bytes, must be the same, with the fast paths and without, under either
// width of positions.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "driver/Driver.h"
#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

namespace {

using Message = std::tuple<int, uint32_t, uint64_t, uint32_t, std::string>;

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
    messages[int(record.scan)].emplace_back(int(record.scan), record.number,
                                            record.offset, record.shift, data);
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
                  SourceScan scan, BlockLayout layout, bool wide, bool fast) {
  Collector collector;
  RunOptions options;
  options.scan = scan;
  options.layout = layout;
  options.widePositions = wide;
  options.fastPaths = fast;
  options.events = EventPolicy::Thinned;
  options.writer = &collector;
  RunRecovery(path.c_str(), out.c_str(), nullptr, nullptr, options);
  return collector;
}

TEST(ScanAll, FindsWhatTheScansFindOneByOne) {
  zt::TempDir dir;
  const std::string path = dir / "image.bin";
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    zt::WriteFile(path, MixedSource(seed));
    for (bool wide : {false, true}) {
      for (bool fast : {false, true}) {
        const Collector all = Collect(path, dir.path(), SourceScan::All,
                                      BlockLayout::Engine, wide, fast);
        const Collector deleted = Collect(path, dir.path(), SourceScan::Dbx,
                                          BlockLayout::Engine, wide, true);
        const Collector held = Collect(path, dir.path(), SourceScan::Dbx,
                                       BlockLayout::Live, wide, true);
        const Collector mbx = Collect(path, dir.path(), SourceScan::Mbx,
                                      BlockLayout::Engine, wide, true);
        const int d = int(MessageScan::Deleted), h = int(MessageScan::Held),
                  m = int(MessageScan::Mbx);
        const std::string where = "seed " + std::to_string(seed) +
                                  (wide ? " wide" : "") + (fast ? " fast" : "");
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

} // namespace
