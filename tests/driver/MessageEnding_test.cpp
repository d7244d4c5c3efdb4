// How a message's bytes end, as the scans tell a program that writes the
// messages itself: a chain that ended as stored, one broken at a block by
// each block rule (or by a loop, or an offset that names no position), one
// whose next block lies past the end of the source, and an MBX record whose
// declared data run into the next record's header (or its marker, where
// the source ends inside that header). The same from the scan of every
// layout in one walk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/Driver.h"
#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

namespace {

struct Delivered {
  MessageRecord record;
  std::string bytes;
  bool cut = false;
};

class Collector : public MessageWriter {
public:
  void Write(MessageRecord &record, MessageBytes &bytes) override {
    Delivered d;
    char piece[4096];
    while (uint32_t n = bytes.Read(piece, sizeof(piece)))
      d.bytes.append(piece, n);
    d.cut = bytes.Cut();
    d.record = record;
    d.record.ending = bytes.Ending();
    messages.push_back(d);
  }
  std::vector<Delivered> messages;
};

std::vector<Delivered> Scan(const std::string &bytes, SourceScan scan,
                            BlockLayout layout, MessageScan only) {
  zt::TempDir dir;
  const std::string path = dir / "source.bin";
  zt::WriteFile(path, bytes);
  Collector collector;
  RunOptions options;
  options.scan = scan;
  options.layout = layout;
  options.widePositions = true;
  options.events = EventPolicy::Thinned;
  options.writer = &collector;
  RunRecovery(path.c_str(), dir.path().c_str(), nullptr, nullptr, options);
  std::vector<Delivered> found;
  for (const Delivered &d : collector.messages)
    if (d.record.scan == only)
      found.push_back(d);
  return found;
}

const std::string kHead = "Subject: E\r\n\r\nab"; // 16 bytes

// Engine layout: a head at 0x100 and a block at 0x400 that leads on to a
// third block at 0x600, which each case makes.
std::string EngineChain(uint32_t nextOf400, uint32_t self600, uint32_t data600,
                        uint32_t size600) {
  zt::DbxBuilder dbx(0x800, '\x5A');
  dbx.Block(0x100, uint32_t(kHead.size()), 528, 0x400, kHead);
  dbx.Block(0x400, 2, 100, nextOf400, "cd");
  dbx.Block(0x600, data600, size600, 0,
            std::string(data600 < 64 ? data600 : 0, 'e'));
  zt::PutLE32(dbx.bytes, 0x600, self600);
  return dbx.bytes;
}

// Live layout: a full head at 0x100 (its stored offset `self`) that leads
// to `next` (stored), and a block at 0x400 with `body` and `text` lengths.
std::string LiveChain(uint32_t self, uint32_t next, uint32_t body,
                      uint32_t text) {
  zt::LiveBuilder live(0x800, '\x5A');
  live.Block(0x100, 0x200, next, zt::MailText("L", 0x200).substr(0, 0x200));
  zt::PutLE32(live.bytes, 0x100, self);
  live.Block(0x400, text, 0, std::string(16, 'f'));
  zt::PutLE32(live.bytes, 0x404, body);
  return live.bytes;
}

TEST(MessageEnding, EachChainTellsHowItEnded) {
  const struct {
    const char *what;
    std::string bytes;
    BlockLayout layout;
    MessageEnd how;
    EndRule rule;
    uint64_t at;
    size_t size; // the bytes delivered
  } cases[] = {
      {"as stored", EngineChain(0x600, 0x600, 3, 100), BlockLayout::Engine,
       MessageEnd::AsStored, EndRule::None, 0, 21},
      {"stored offset", EngineChain(0x600, 0x601, 3, 100), BlockLayout::Engine,
       MessageEnd::Broken, EndRule::SelfOffset, 0x600, 18},
      {"data past the block", EngineChain(0x600, 0x600, 200, 100),
       BlockLayout::Engine, MessageEnd::Broken, EndRule::DataPastBlock, 0x600,
       18},
      {"block size", EngineChain(0x600, 0x600, 3, 0x200000),
       BlockLayout::Engine, MessageEnd::Broken, EndRule::BlockSize, 0x600, 18},
      {"loop", EngineChain(0x100, 0x600, 3, 100), BlockLayout::Engine,
       MessageEnd::Broken, EndRule::Loop, 0x100, 18},
      {"past the end", EngineChain(0x10000, 0x600, 3, 100), BlockLayout::Engine,
       MessageEnd::SourceEnd, EndRule::None, 0x10000, 18},
      {"body length", LiveChain(0x100, 0x400, 0x100, 16), BlockLayout::Live,
       MessageEnd::Broken, EndRule::BodyLength, 0x400, 0x200},
      {"text past the body", LiveChain(0x100, 0x400, 0x200, 0x201),
       BlockLayout::Live, MessageEnd::Broken, EndRule::TextPastBody, 0x400,
       0x200},
      {"live as stored", LiveChain(0x100, 0x400, 0x200, 16), BlockLayout::Live,
       MessageEnd::AsStored, EndRule::None, 0, 0x210},
      // Stored offsets 0x100 above their places: the next offset 0x10 names
      // a place before the start of any source.
      {"no position", LiveChain(0x200, 0x10, 0x200, 0x201), BlockLayout::Live,
       MessageEnd::Broken, EndRule::OutOfRange, uint64_t(0) - 0xF0, 0x200},
  };
  for (const auto &c : cases) {
    const MessageScan scan = c.layout == BlockLayout::Live
                                 ? MessageScan::Held
                                 : MessageScan::Deleted;
    for (SourceScan how : {SourceScan::Dbx, SourceScan::All}) {
      SCOPED_TRACE(std::string(c.what) +
                   (how == SourceScan::All ? ", every scan" : ""));
      const std::vector<Delivered> found = Scan(c.bytes, how, c.layout, scan);
      ASSERT_EQ(found.size(), 1u);
      const MessageEnding &e = found[0].record.ending;
      EXPECT_EQ(e.how, c.how);
      EXPECT_EQ(e.rule, c.rule);
      EXPECT_EQ(e.at, c.at);
      EXPECT_EQ(found[0].record.offset, 0x100u);
      EXPECT_EQ(found[0].bytes.size(), c.size);
      EXPECT_FALSE(found[0].cut);
    }
  }
}

// A record whose length word says more than it holds runs into the next
// record: its bytes end at that record's header, which is a message of its
// own. A record past the end of the source ends as stored, cut.
TEST(MessageEnding, MbxRecordEndsAtTheNextRecordsHeader) {
  const std::string one = zt::MailText("One", 100);
  const std::string two = zt::MailText("Two", 200);
  std::string bytes(0x3C, '\0');
  const size_t second = 0x3C + 16 + one.size();
  zt::PutMbxRecord(bytes, 0x3C, uint32_t(16 + one.size() + 400),
                   uint32_t(one.size() + 400), one);
  zt::PutMbxRecord(bytes, second, uint32_t(16 + two.size()),
                   uint32_t(two.size()), two);
  zt::PutMbxRecord(bytes, bytes.size(), 1000, 900, "Subject: cut\r\n");
  for (SourceScan how : {SourceScan::Mbx, SourceScan::All}) {
    const std::vector<Delivered> found =
        Scan(bytes, how, BlockLayout::Engine, MessageScan::Mbx);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].record.ending.how, MessageEnd::Broken);
    EXPECT_EQ(found[0].record.ending.rule, EndRule::RecordHeader);
    EXPECT_EQ(found[0].record.ending.at, second);
    EXPECT_EQ(found[0].bytes, one);
    EXPECT_EQ(found[1].record.ending.how, MessageEnd::AsStored);
    EXPECT_EQ(found[1].bytes, two);
    EXPECT_EQ(found[2].record.ending.how, MessageEnd::AsStored);
    EXPECT_TRUE(found[2].cut);
    // The source ends inside the next record's header, or inside its
    // marker: the marker, or what the source keeps of it, ends the record
    // all the same.
    for (size_t kept : {8, 3, 2, 1}) {
      SCOPED_TRACE(kept);
      const std::vector<Delivered> cut =
          Scan(bytes.substr(0, second + kept), how, BlockLayout::Engine,
               MessageScan::Mbx);
      ASSERT_EQ(cut.size(), 1u);
      EXPECT_EQ(cut[0].record.ending.at, second);
      EXPECT_EQ(cut[0].bytes, one);
      EXPECT_FALSE(cut[0].cut);
    }
  }
}

} // namespace
