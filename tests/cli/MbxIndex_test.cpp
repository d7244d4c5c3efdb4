// The .idx beside an MBX folder: its items read as far as they hold, at
// either header length, past a damaged item by the next one's marker; and
// through the host over a real MBX folder with an .idx made for it: each
// record gets its item's flags, and an item whose record is not there is a
// `missing` row.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "folderindex/MbxIndex.h"
#include "recovery/Recovery.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace folderindex;

namespace {

struct Item {
  uint8_t flags;
  uint32_t record, recordSize;
  uint32_t rest = 200; // bytes past the fields read (subject, times, ...)
};

void Put32(std::string &bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = char(value >> (8 * i));
}

// An .idx as the format's notes lay it out: "JMF9", the count and the
// file's size, then the items, each naming its own position and size.
std::string IdxBytes(const std::vector<Item> &items, size_t header = 80,
                     uint32_t count = ~0u) {
  std::string bytes(header, '\0');
  bytes.replace(0, 4, "JMF9");
  Put32(bytes, 4, 0x00010004);
  Put32(bytes, 8, count == ~0u ? uint32_t(items.size()) : count);
  for (const Item &item : items) {
    const size_t at = bytes.size();
    const uint32_t size = 28 + item.rest;
    bytes.resize(at + size, 'x');
    Put32(bytes, at, item.flags);
    Put32(bytes, at + 4, 0);
    Put32(bytes, at + 8, uint32_t(&item - items.data() + 1));
    Put32(bytes, at + 12, uint32_t(at));
    Put32(bytes, at + 16, size);
    Put32(bytes, at + 20, item.record);
    Put32(bytes, at + 24, item.recordSize);
  }
  Put32(bytes, 12, uint32_t(bytes.size()));
  return bytes;
}

TEST(MbxIndex, ItemsAreReadAsFarAsTheyHold) {
  const std::vector<Item> items = {
      {0x10, 0x54, 700}, {0x13, 0x310, 800, 92 * 3}, {0x1A, 0x640, 90}};
  std::string broken = IdxBytes(items);
  Put32(broken, 80 + 228 + 12, 7); // the second item's marker
  const std::string trailing = IdxBytes(items) + std::string(64, '\0');
  const struct Case {
    const char *what;
    std::string bytes;
    bool read;
    std::vector<uint32_t> records;
    uint32_t listed;
    std::string damage;
  } cases[] = {
      {"80-byte header", IdxBytes(items), true, {0x54, 0x310, 0x640}, 3, ""},
      {"64-byte header",
       IdxBytes(items, 64),
       true,
       {0x54, 0x310, 0x640},
       3,
       ""},
      {"zeros past the items", trailing, true, {0x54, 0x310, 0x640}, 3, ""},
      {"an item's marker broken",
       broken,
       true,
       {0x54, 0x640},
       3,
       "its item at position 308"},
      {"the count above the items",
       IdxBytes(items, 80, 5),
       true,
       {0x54, 0x310, 0x640},
       5,
       "its items, which give 3 of the 5 messages its header counts"},
      {"the count below them",
       IdxBytes(items, 80, 1),
       true,
       {0x54, 0x310, 0x640},
       3,
       ""},
      {"cut inside its last item",
       IdxBytes(items).substr(0, 80 + 228 + 320),
       true,
       {0x54, 0x310},
       3,
       "its items, which give 2 of the 3 messages its header counts"},
      {"no .idx", "JMF6" + IdxBytes(items).substr(4), false, {}, 0, ""},
      {"empty", "", false, {}, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBytes bytes(c.bytes);
    const FolderIndex index = ReadMbxIndex(bytes);
    EXPECT_EQ(index.read, c.read);
    std::vector<uint32_t> records;
    for (const IndexEntry &entry : index.entries)
      records.push_back(entry.message);
    EXPECT_EQ(records, c.records);
    EXPECT_EQ(index.listed, c.listed);
    EXPECT_EQ(index.damage, c.damage);
  }
  const std::string whole = IdxBytes(items);
  MemoryBytes bytes(whole);
  const FolderIndex index = ReadMbxIndex(bytes);
  ASSERT_EQ(index.entries.size(), 3u);
  EXPECT_EQ(index.entries[1].size, 800u);
  const std::vector<std::vector<std::string>> words = {
      {"read"}, {"deleted"}, {"unsent"}};
  for (size_t i = 0; i < 3; ++i)
    EXPECT_EQ(FlagWords(index, index.entries[i].flags), words[i]);
}

TEST(MbxIndex, BesideTheFolderInEitherCase) {
  EXPECT_EQ(MbxIndexPaths("/a/Inbox.mbx"),
            (std::vector<std::string>{"/a/Inbox.idx", "/a/Inbox.IDX"}));
  EXPECT_EQ(MbxIndexPaths("/a/INBOX.MBX"),
            (std::vector<std::string>{"/a/INBOX.IDX", "/a/INBOX.idx"}));
}

std::atomic<int> kNoCancel{0};

std::vector<nlohmann::json> RunJson(const std::string &source,
                                    const std::string &out, int &status) {
  HostOptions options;
  options.sources = {source};
  options.outputFolder = out;
  options.json = true;
  std::ostringstream lines, err;
  status = recovery::RunHost(options, lines, err, kNoCancel);
  std::vector<nlohmann::json> events;
  std::istringstream in(lines.str());
  for (std::string line; std::getline(in, line);)
    events.push_back(nlohmann::json::parse(line));
  return events;
}

// The example MBX folder, first alone (its records' places), then with an
// .idx that lists each record and one more that is not there.
TEST(MbxIndex, HostGivesEachRecordItsItemAndTellsWhatIsMissing) {
  const std::string sample =
      std::string(ZERVO_SOURCE_DIR) + "/examples/damaged.mbx";
  zt::TempDir dir;
  const std::string source = dir / "Inbox.mbx";
  zt::WriteFile(source, zt::ReadFile(sample));

  int status = 0;
  std::vector<Item> items;
  std::map<uint64_t, std::string> flagsOf; // record -> words, as JSON
  for (const nlohmann::json &event : RunJson(source, dir / "plain", status)) {
    if (event["event"] != "message")
      continue;
    EXPECT_TRUE(event["in_index"].is_null()) << event; // no index read
    const uint8_t flags = items.size() % 2 ? 0x13 : 0x10;
    items.push_back({flags, uint32_t(event["offset"].get<uint64_t>()), 0});
    flagsOf[event["offset"]] = flags == 0x10 ? R"(["read"])" : R"(["deleted"])";
  }
  ASSERT_GE(items.size(), 2u);
  items.push_back({0x11, 0x7FFFFFF0, 1000}); // no record there
  zt::WriteFile(dir / "Inbox.idx", IdxBytes(items));

  const std::vector<nlohmann::json> events =
      RunJson(source, dir / "indexed", status);
  size_t found = 0, missing = 0;
  nlohmann::json index;
  for (const nlohmann::json &event : events) {
    if (event["event"] == "message") {
      ++found;
      EXPECT_EQ(event["in_index"], true) << event;
      EXPECT_EQ(event["flags"].dump(), flagsOf[event["offset"]]) << event;
    } else if (event["event"] == "missing") {
      ++missing;
      EXPECT_EQ(event["scan"], "mbx");
      EXPECT_EQ(event["offset"], 0x7FFFFFF0);
      EXPECT_EQ(event["flags"], nlohmann::json::array({"read", "deleted"}));
    } else if (event["event"] == "index") {
      index = event;
    }
  }
  EXPECT_EQ(found, items.size() - 1);
  EXPECT_EQ(missing, 1u);
  EXPECT_EQ(index["listed"], items.size());
  EXPECT_EQ(index["not_found"], 1);
  EXPECT_EQ(index["whole"].get<size_t>() + index["cut"].get<size_t>() +
                index["damaged"].get<size_t>(),
            found);
  EXPECT_EQ(index["damage"], nullptr);
}

} // namespace
