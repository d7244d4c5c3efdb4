// The index reader of DBX message folders, and the host's use of it, over
// the real folder of 28 messages: every entry found and pointing at a message
// the live scan finds, its times and flags as a table made by hand from the
// file's bytes says; and over that folder damaged: shifted either way, its
// header lost, a tree node broken, a loop in the tree, a message info too long.
// Whatever the damage, the reader reads what holds and says once where it
// stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "folderindex/DbxObjects.h"
#include "folderindex/FolderIndex.h"
#include "folderindex/IndexMatch.h"
#include "folderindex/StoreFolders.h"
#include "recovery/Recovery.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace folderindex;

namespace {

const std::string kIped =
    std::string(ZERVO_SAMPLES_DIR) + "/iped/test_OutlookDBX.dbx";

// The head positions of the folder's messages, as the samples' list gives
// them (measured by another tool).
std::set<uint32_t> IpedHeads() {
  std::ifstream list(std::string(ZERVO_SAMPLES_DIR) + "/live-messages.txt");
  std::set<uint32_t> heads;
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    std::string file, number, head;
    fields >> file >> number >> head;
    if (file == "iped/test_OutlookDBX.dbx")
      heads.insert(uint32_t(std::stoul(head, nullptr, 16)));
  }
  return heads;
}

// Read by hand from the file with a hex viewer: the message info objects
// at 0x2D44, 0x3440 and 0x7C48 (found through the tree's root at 0x1E254),
// their pointer to the first block (index 4, stored in the entry), flags
// (index 1) and the FILETIMEs of indexes 2 (sent) and 0x12 (received),
// converted by hand.
struct HandRead {
  uint32_t head;
  uint32_t flags;
  const char *sent;
  const char *received;
};
const HandRead kHandRead[] = {
    {0xEAD4, 0x010089, "2025-01-20T18:13:04+00:00",
     "2025-01-20T18:13:04+00:00"},
    {0xF104, 0x010089, "2025-02-10T18:45:24+00:00",
     "2025-02-10T18:45:24+00:00"},
    {0x67C40, 0x010009, "2025-02-10T19:29:02+00:00",
     "2025-02-10T19:29:02+00:00"},
};

class FolderIndexTest : public testing::Test {
protected:
  void SetUp() override {
    if (!fs::exists(kIped))
      GTEST_SKIP() << "no samples folder beside the project";
    m_bytes = zt::ReadFile(kIped);
  }
  static void Put32(std::string &bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
      bytes[at + i] = char(value >> (8 * i));
  }
  std::string m_bytes;
};

TEST_F(FolderIndexTest, RealFolderListsEveryMessageWithItsTimesAndFlags) {
  MemoryBytes bytes(m_bytes);
  ASSERT_EQ(FindMessageFolder(bytes), std::optional<int64_t>(0));
  const FolderIndex index = ReadFolderIndex(bytes, 0);
  EXPECT_TRUE(index.read);
  EXPECT_EQ(index.damage, "");
  EXPECT_EQ(index.listed, 28u);
  EXPECT_EQ(index.folderName, "Outbox");
  std::set<uint32_t> pointers;
  for (const IndexEntry &entry : index.entries)
    pointers.insert(entry.message);
  EXPECT_EQ(pointers, IpedHeads());

  for (const HandRead &hand : kHandRead) {
    SCOPED_TRACE(hand.head);
    const auto entry = std::find_if(
        index.entries.begin(), index.entries.end(),
        [&](const IndexEntry &e) { return e.message == hand.head; });
    ASSERT_NE(entry, index.entries.end());
    EXPECT_EQ(entry->flags, hand.flags);
    EXPECT_EQ(FileTimeText(entry->sent), hand.sent);
    EXPECT_EQ(FileTimeText(entry->received), hand.received);
  }
  EXPECT_EQ(FlagWords(0x010089),
            (std::vector<std::string>{"read", "draft", "downloaded"}));
  EXPECT_EQ(FlagWords(0x184020),
            (std::vector<std::string>{"answered", "forwarded", "marked",
                                      "attachment"}));
}

// The folder shifted either way: its objects are read where they lie, with
// the chains' shift (or where its header's opening is found).
TEST_F(FolderIndexTest, ShiftedFolderIsReadAtItsShift) {
  struct Case {
    const char *what;
    std::string bytes;
    std::optional<int64_t> found; // by the header's opening
    int64_t shift;                // the chains'
    size_t entries;
  };
  const Case cases[] = {
      {"3 bytes lost", m_bytes.substr(3), std::nullopt, 3, 28},
      {"1000 bytes gained", std::string(1000, '\x5A') + m_bytes, -1000, -1000,
       28},
      // The header gone with the first message info: the tree is found by
      // its root's marker.
      {"0x3000 bytes lost", m_bytes.substr(0x3000), std::nullopt, 0x3000, 27},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBytes bytes(c.bytes);
    EXPECT_EQ(FindMessageFolder(bytes), c.found);
    const FolderIndex index = ReadFolderIndex(bytes, c.shift);
    EXPECT_TRUE(index.read);
    EXPECT_EQ(index.entries.size(), c.entries);
    for (const IndexEntry &entry : index.entries)
      EXPECT_TRUE(IpedHeads().count(entry.message)) << entry.message;
  }
}

// Damage inside the index: read as far as it holds, the first stop said.
TEST_F(FolderIndexTest, DamagedIndexIsReadAsFarAsItHolds) {
  constexpr uint32_t kRoot = 0x1E254;
  struct Case {
    const char *what;
    std::function<void(std::string &)> damage;
    size_t entries;
    const char *said;
  };
  const Case cases[] = {
      {"root node's marker zeroed", [](std::string &b) { Put32(b, kRoot, 0); },
       0, "the tree node at position 123,476"},
      {"root's first child is itself",
       [](std::string &b) { Put32(b, kRoot + 8, kRoot); }, 28,
       "the tree node at position 123,476, reached twice"},
      {"root counts too many entries",
       [](std::string &b) { b[kRoot + 0x11] = char(0x34); }, 0,
       "the tree node at position 123,476"},
      {"root pointer past the end",
       [](std::string &b) { Put32(b, kTreeRootAt, 0x7FFFFFF0); }, 0,
       "the tree node at position 2,147,483,632"},
      {"a message info far too long",
       [](std::string &b) { Put32(b, 0x2D44 + 4, 0x7FFFFFFF); }, 27,
       "the message info at position 11,588, whose length is wrong"},
      {"a message info's field points past its end",
       [](std::string &b) { b[0x2D44 + 12 + 4 * 4 + 3] = char(0xFF); }, 27,
       "the message info at position 11,588, whose fields point past its end"},
      {"the header counts more than the tree holds",
       [](std::string &b) { Put32(b, kTreeCountAt, 30); }, 28,
       "its message tree, which lists 28 of the 30 messages its header "
       "counts"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string damaged = m_bytes;
    c.damage(damaged);
    MemoryBytes bytes(damaged);
    const FolderIndex index = ReadFolderIndex(bytes, 0);
    EXPECT_EQ(index.entries.size(), c.entries);
    EXPECT_EQ(index.damage, c.said);
  }
}

// Matching: by the first block's stored offset, the chain's shift taken
// into account; what is not found is missing, what is found and not
// listed counted apart.
TEST(IndexMatch, MatchesByFirstBlockWithTheChainsShift) {
  FolderIndex index;
  index.read = true;
  index.listed = 5;
  for (uint32_t head : {0x1000u, 0x2000u, 0x3000u, 0x4000u}) {
    IndexEntry entry;
    entry.message = head;
    index.entries.push_back(entry);
  }
  IndexMatch match(index);
  // A folder that lost 3 bytes: each block lies 3 bytes before its
  // stored offset, shift 3.
  using Came = folderindex::IndexMatch::Came;
  EXPECT_EQ(match.Found(match.Lookup(0x1000 - 3, 3), Came::Whole),
            &match.Index().entries[0]);
  EXPECT_EQ(match.Found(match.Lookup(0x3000 - 3, 3), Came::Cut),
            &match.Index().entries[2]);
  EXPECT_EQ(match.Found(match.Lookup(0x4000 - 3, 3), Came::Damaged),
            &match.Index().entries[3]);
  EXPECT_EQ(match.Found(match.Lookup(0x2000, 3), Came::Whole),
            nullptr); // not where it says
  EXPECT_EQ(match.Found(match.Lookup(0x1000 - 3, 3), Came::Whole),
            nullptr); // found once only
  const IndexMatch::Counts counts = match.Count();
  EXPECT_EQ(counts.listed, 5u);
  EXPECT_EQ(counts.whole, 1u);
  EXPECT_EQ(counts.cut, 1u);
  EXPECT_EQ(counts.damaged, 1u);
  EXPECT_EQ(counts.notFound, 1u); // one entry read and not found
  EXPECT_EQ(counts.notRead, 1u);  // one the header counts, never read
  EXPECT_EQ(counts.unlisted, 2u);
  ASSERT_EQ(match.Missing().size(), 1u);
  EXPECT_EQ(match.Missing()[0]->message, 0x2000u);
}

} // namespace

namespace {

std::atomic<int> kNoCancel{0};

// The real folder through the host (JSON Lines), whole and damaged: every
// message the scan finds gets its entry, and the `missing` rows and the
// index's counts name exactly the listed messages it did not find.
TEST_F(FolderIndexTest, HostTellsWhatTheIndexListsAndWhatIsMissing) {
  struct Case {
    const char *what;
    std::string bytes;
    uint32_t lost; // bytes lost at the front
    size_t missing;
  };
  std::string zeroed = m_bytes;
  std::fill(zeroed.begin() + 0xE800, zeroed.begin() + 0xE800 + 10 * 512, 0);
  // The header's sector zeroed: a stale tree of 33 entries, 31 of them
  // naming offset 0 (now zeros that read as an object naming itself), lies
  // beside the folder's tree of 28.
  std::string headerLost = m_bytes;
  std::fill(headerLost.begin(), headerLost.begin() + 512, 0);
  const Case cases[] = {{"whole", m_bytes, 0, 0},
                        {"10 sectors zeroed", zeroed, 0, 3},
                        {"first sector zeroed", headerLost, 0, 0},
                        {"3 bytes lost at the front", m_bytes.substr(3), 3, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zt::TempDir dir;
    const std::string source = dir / "Outbox.dbx";
    zt::WriteFile(source, c.bytes);
    HostOptions options;
    options.sources = {source};
    options.outputFolder = dir / "out";
    options.json = true;
    std::ostringstream out, err;
    // Zeroed sectors leave pieces that are not whole messages.
    ASSERT_EQ(recovery::RunHost(options, out, err, kNoCancel),
              c.missing == 0 ? kAllWritten : kNotWhole)
        << err.str();

    std::set<uint32_t> found, missing; // heads, as stored
    nlohmann::json index;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event["event"] == "message" && event["scan"] == "held") {
        const uint32_t head = uint32_t(event["offset"].get<uint64_t>() +
                                       event["shift"].get<uint32_t>());
        const bool listed = IpedHeads().count(head) != 0;
        EXPECT_EQ(event["in_index"], listed) << line;
        if (listed)
          found.insert(head);
        for (const HandRead &hand : kHandRead)
          if (hand.head == head) {
            EXPECT_EQ(event["sent"], hand.sent);
            EXPECT_EQ(event["received"], hand.received);
          }
      } else if (event["event"] == "missing") {
        EXPECT_EQ(event["status"], "missing");
        EXPECT_FALSE(event["sent"].is_null());
        missing.insert(uint32_t(event["offset"].get<uint64_t>() + c.lost));
      } else if (event["event"] == "index") {
        index = event;
      }
    }
    std::set<uint32_t> notFound;
    for (uint32_t head : IpedHeads())
      if (!found.count(head))
        notFound.insert(head);
    EXPECT_EQ(missing, notFound);
    EXPECT_EQ(missing.size(), c.missing);
    EXPECT_EQ(index["listed"], 28);
    EXPECT_EQ(index["whole"], 28 - c.missing);
    EXPECT_EQ(index["not_found"], c.missing);
  }
}

} // namespace

namespace {

// The store's folder list: every folder with its parent, the path of a
// folder file by display names below the top folder; a loop in the
// parents gives no path.
TEST(StoreFolders, FolderListGivesEachFilesFolderPath) {
  const std::string path =
      std::string(ZERVO_SAMPLES_DIR) + "/dbxoutlookexpress/Folders.dbx";
  if (!fs::exists(path))
    GTEST_SKIP() << "no samples folder beside the project";
  const std::string bytes = zt::ReadFile(path);
  MemoryBytes source(bytes);
  StoreFolders list = ReadStoreFolders(source);
  EXPECT_TRUE(list.read);
  EXPECT_EQ(list.damage, "");
  EXPECT_EQ(list.folders.size(), 8u);
  EXPECT_EQ(list.PathOf("INBOX.DBX"),
            (std::vector<std::string>{"Local Folders", "Inbox"}));
  EXPECT_EQ(list.PathOf("Outbox.dbx"),
            (std::vector<std::string>{"Local Folders", "Outbox"}));
  EXPECT_TRUE(list.PathOf("Offline.dbx").empty());

  for (StoreFolder &folder : list.folders)
    if (folder.name == "Local Folders")
      folder.parent = 4; // Inbox's id: Inbox -> Local Folders -> Inbox
  EXPECT_TRUE(list.PathOf("Inbox.dbx").empty());

  // A message folder is no folder list; its header keeps its first name.
  const std::string ipedBytes = zt::ReadFile(kIped);
  MemoryBytes iped(ipedBytes);
  EXPECT_FALSE(ReadStoreFolders(iped).read);
  EXPECT_EQ(HeaderFolderName(iped), "Outbox");
}

} // namespace
