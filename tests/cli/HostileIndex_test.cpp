// The index readers against crafted files: what they keep is bounded by the
// file, however its trees list its objects, and counts the file cannot hold
// are not believed. Each file is built here from the format's pieces (a
// header, tree nodes, indexed-info objects), small enough to show the shape.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "folderindex/DbxObjects.h"
#include "folderindex/FolderIndex.h"
#include "folderindex/MbxIndex.h"
#include "folderindex/StoreFolders.h"
#include "recovery/Recovery.h"
#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

using namespace folderindex;

namespace {

void Put32(std::string &bytes, size_t at, uint32_t value) {
  if (bytes.size() < at + 4)
    bytes.resize(at + 4, '\0');
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = char(value >> (8 * i));
}

// A DBX file of `kind` whose header names one tree (its count and root).
std::string Header(uint32_t kind, uint32_t count, uint32_t root) {
  std::string bytes(kHeaderSize, '\0');
  std::memcpy(&bytes[0], kDbxMark, 4);
  Put32(bytes, 4, kind);
  std::memcpy(&bytes[8], kHeaderTail, sizeof kHeaderTail);
  Put32(bytes, kTreeCountAt, count);
  Put32(bytes, kTreeRootAt, root);
  return bytes;
}

// A tree node at `at` with `values`, entry i's child at `children[i]`.
void PutNode(std::string &bytes, uint32_t at, uint32_t parent,
             const std::vector<uint32_t> &values,
             const std::vector<uint32_t> &children = {}) {
  if (bytes.size() < at + kTreeNodeSize)
    bytes.resize(at + kTreeNodeSize, '\0');
  Put32(bytes, at, at);
  Put32(bytes, at + 0x0C, parent);
  bytes[at + 0x11] = char(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    Put32(bytes, at + 0x18 + 12 * i, values[i]);
    Put32(bytes, at + 0x18 + 12 * i + 4, i < children.size() ? children[i] : 0);
  }
}

// A tree at `root` listing `values` (up to 51 + 51 * 51): the root's
// entries each with a leaf of up to 51 values below; nodes from `root` on.
uint32_t PutTree(std::string &bytes, uint32_t root,
                 const std::vector<uint32_t> &values) {
  std::vector<uint32_t> top, children;
  uint32_t at = root + kTreeNodeSize;
  size_t i = 0;
  while (i < values.size() && top.size() < kTreeNodeEntries) {
    top.push_back(values[i++]);
    std::vector<uint32_t> leaf;
    while (i < values.size() && leaf.size() < kTreeNodeEntries)
      leaf.push_back(values[i++]);
    children.push_back(leaf.empty() ? 0 : at);
    if (!leaf.empty()) {
      PutNode(bytes, at, root, leaf);
      at += kTreeNodeSize;
    }
  }
  PutNode(bytes, root, 0, top, children);
  return at;
}

// An indexed-info object at `at`: fields stored in their entries (`direct`)
// and fields in the data (`data`, each at its offset there).
struct Field {
  uint8_t index;
  uint32_t value; // direct: the value; else the offset into the data
  bool direct;
};
uint32_t PutInfo(std::string &bytes, uint32_t at,
                 const std::vector<Field> &fields, const std::string &data) {
  std::string body;
  for (const Field &f : fields) {
    body.push_back(char(f.index | (f.direct ? 0x80 : 0)));
    for (int i = 0; i < 3; ++i)
      body.push_back(char(f.value >> (8 * i)));
  }
  body += data;
  body.resize((body.size() + 3) & ~size_t(3), '\0');
  std::string head(12, '\0');
  Put32(head, 0, at);
  Put32(head, 4, uint32_t(body.size()));
  head[10] = char(fields.size());
  const std::string object = head + body;
  if (bytes.size() < at + object.size())
    bytes.resize(at + object.size(), '\0');
  bytes.replace(at, object.size(), object);
  return at + uint32_t(object.size());
}

// A message info whose text fields (subject, message-ID, sender and
// receiver) all span `text`, its first block at `message`.
uint32_t PutMessageInfo(std::string &bytes, uint32_t at, uint32_t message,
                        const std::string &text) {
  std::vector<Field> fields = {{0x01, 0x80, true}, {0x04, message, true}};
  for (uint8_t index : {0x07, 0x08, 0x0D, 0x0E, 0x13, 0x14})
    fields.push_back({index, 0, false});
  return PutInfo(bytes, at, fields, text);
}

size_t TextKept(const FolderIndex &index) {
  size_t kept = 0;
  for (const IndexEntry &e : index.entries)
    kept += e.subject.size() + e.messageId.size() + e.senderName.size() +
            e.senderAddress.size() + e.receiverName.size() +
            e.receiverAddress.size();
  return kept;
}

// Crafted message folders: one info listed again and again, infos laid
// over one another, a count no file of this size can hold. Before, the
// first made the reader copy 6 x 64 KiB of text for each of 2,652 listings
// (a gigabyte from a 1.7 MB file).
TEST(HostileIndex, WhatTheReaderKeepsIsBoundedByTheFile) {
  const std::string text(0xFF00, 'x'); // nearly as long as an info allows
  constexpr uint32_t kTree = kHeaderSize + 0x100;
  constexpr uint32_t kInfos = 0x40000;
  struct Case {
    const char *what;
    std::string bytes;
    size_t entries;
    uint32_t listed;
    const char *damage;
  };
  std::vector<Case> cases;
  {
    // The tree lists one info 2,652 times.
    std::string bytes = Header(kMessageFolderKind, 2652, kTree);
    PutTree(bytes, kTree, std::vector<uint32_t>(2652, kInfos));
    PutMessageInfo(bytes, kInfos, 0x20000, text);
    cases.push_back({"one info listed 2,652 times", bytes, 1, 2652,
                     "the message info at position 262,144, listed again"});
  }
  {
    // 50 infos laid inside the data of a first one.
    std::string bytes = Header(kMessageFolderKind, 51, kTree);
    std::vector<uint32_t> infos = {kInfos};
    PutMessageInfo(bytes, kInfos, 0x20000, text);
    for (uint32_t i = 1; i <= 50; ++i) {
      infos.push_back(kInfos + 0x200 * i);
      PutMessageInfo(bytes, infos.back(), 0x20000, std::string(0x100, 'y'));
    }
    PutTree(bytes, kTree, infos);
    cases.push_back({"50 infos laid inside another's", bytes, 1, 51,
                     "the message info at position 262,656, which overlaps "
                     "another"});
  }
  {
    std::string bytes = Header(kMessageFolderKind, 0x80000000u, kTree);
    PutTree(bytes, kTree, {kInfos});
    PutMessageInfo(bytes, kInfos, 0x20000, "Hi");
    cases.push_back({"a count of 2^31", bytes, 1, 1,
                     "its header's count of 2147483648 messages, more than "
                     "the file can hold"});
  }
  {
    // The header zeroed: an entry at 0 reads as an object stored at 0
    // that names itself.
    std::string bytes = Header(kMessageFolderKind, 2, kTree);
    PutTree(bytes, kTree, {0, kInfos});
    PutMessageInfo(bytes, kInfos, 0x20000, "Hi");
    std::fill(bytes.begin(), bytes.begin() + 0x200, '\0');
    cases.push_back({"header lost, an entry at offset 0", bytes, 1, 1,
                     "the message info at position 0"});
  }
  {
    // The header zeroed: a stale tree of three entries whose messages were
    // overwritten, and the folder's tree of two whose first blocks are
    // there (each block's marker is its stored offset).
    std::string bytes = Header(kMessageFolderKind, 2, kTree);
    PutTree(bytes, kTree, {kInfos, kInfos + 0x100});
    PutTree(bytes, kTree + 0x1000,
            {kInfos + 0x200, kInfos + 0x300, kInfos + 0x400});
    for (uint32_t i = 0; i < 5; ++i)
      PutMessageInfo(bytes, kInfos + 0x100 * i, 0x20000 + 0x1000 * i, "Hi");
    Put32(bytes, 0x20000, 0x20000);
    Put32(bytes, 0x21000, 0x21000);
    std::fill(bytes.begin(), bytes.begin() + 0x200, '\0');
    cases.push_back({"header lost, a stale tree larger than the folder's",
                     bytes, 2, 2, "the file header, which is lost"});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MemoryBytes source(c.bytes);
    const FolderIndex index = ReadFolderIndex(source, 0);
    EXPECT_EQ(index.entries.size(), c.entries);
    EXPECT_EQ(index.listed, c.listed);
    EXPECT_EQ(index.damage, c.damage);
    // Each of an entry's six texts spans at most its own info's bytes.
    EXPECT_LE(TextKept(index), 6 * c.bytes.size());
  }
}

// An .idx whose header counts more items than the file has room for: the
// count is not believed (before, "2147483620 not read from the damaged
// index").
TEST(HostileIndex, AnIdxCountPastTheFileIsNotBelieved) {
  std::string idx = "JMF9";
  idx.resize(80, '\0');
  Put32(idx, 8, 0x80000000u);
  // One item naming its own position: flags, number, marker, size, record.
  const uint32_t at = 80;
  Put32(idx, at + 8, 1);
  Put32(idx, at + 12, at);
  Put32(idx, at + 16, 64);
  Put32(idx, at + 20, 0x54);
  Put32(idx, at + 24, 0x100);
  idx.resize(at + 64, '\0');
  MemoryBytes source(idx);
  const FolderIndex index = ReadMbxIndex(source);
  EXPECT_EQ(index.entries.size(), 1u);
  EXPECT_EQ(index.listed, 1u);
  EXPECT_EQ(index.damage, "its header's count of 2147483648 messages, more "
                          "than the file can hold");
}

// A store's folder list whose folders nest thousands deep (each the
// parent of the next): the path of a folder deeper than a mail program
// nests is not believed, a shallow one is read; each lookup walks its own
// depth only (before, every step searched every folder: seconds a file).
TEST(HostileIndex, AFolderListNestedThousandsDeep) {
  constexpr uint32_t kTree = kHeaderSize + 0x100;
  constexpr uint32_t kFolders = 2600;
  std::string list = Header(kFolderListKind, kFolders, kTree);
  std::vector<uint32_t> infos;
  uint32_t at = kTree + 52 * kTreeNodeSize;
  for (uint32_t id = 0; id < kFolders; ++id) {
    infos.push_back(at);
    const std::string name = "f" + std::to_string(id) + '\0';
    const std::string file = "f" + std::to_string(id) + ".dbx" + '\0';
    at = PutInfo(list, at,
                 {{0x00, id, true},
                  {0x01, id == 0 ? 0xFFFFFFu : id - 1, true},
                  {0x02, 0, false},
                  {0x03, uint32_t(name.size()), false}},
                 name + file);
  }
  PutTree(list, kTree, infos);
  MemoryBytes source(list);
  StoreFolders store = ReadStoreFolders(source);
  ASSERT_EQ(store.folders.size(), kFolders);
  store.folders[0].parent = 0xFFFFFFFF; // the top folder
  EXPECT_EQ(store.PathOf("f3.dbx"),
            (std::vector<std::string>{"f1", "f2", "f3"}));
  EXPECT_EQ(store.PathOf("f64.dbx").size(), kMaxFolderDepth);
  EXPECT_TRUE(store.PathOf("f65.dbx").empty());
  EXPECT_TRUE(store.PathOf("f2599.dbx").empty());
}

// The host over a crafted folder beside a good one in a store: the crafted
// one's index is read within bounds and the good one is recovered too.
TEST(HostileIndex, ACraftedFolderDoesNotStopTheStore) {
  zt::TempDir dir;
  const std::string store = dir / "store";
  std::filesystem::create_directory(store);
  {
    constexpr uint32_t kTree = kHeaderSize + 0x100;
    std::string bytes = Header(kMessageFolderKind, 2652, kTree);
    PutTree(bytes, kTree, std::vector<uint32_t>(2652, 0x40000));
    PutMessageInfo(bytes, 0x40000, 0x20000, std::string(0xFF00, 'x'));
    zt::WriteFile(store + "/Crafted.dbx", bytes);
  }
  zt::WriteFile(store + "/Good.mbx", zt::MbxFolder({"Subject: A\r\n\r\nx"}));
  HostOptions options;
  options.sources = {store};
  options.outputFolder = dir / "out";
  options.json = true;
  std::ostringstream out, err;
  const std::atomic<int> cancel{0};
  recovery::RunHost(options, out, err, cancel);
  EXPECT_EQ(zt::ListFolder(dir / "out" + "/Good"),
            (std::vector<std::string>{"A.eml"}));
  // One missing row for the one info, not one per listing.
  size_t missing = 0;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);)
    missing += line.find("\"event\":\"missing\"") != std::string::npos;
  EXPECT_EQ(missing, 1u);
  EXPECT_LT(out.str().size(), 1u << 20);
}

} // namespace

namespace {

// A store's folder list (Folders.dbx) naming `folders`: id, parent id (the
// top folder's parent all ones), display name, file.
struct ListedFolder {
  uint32_t id, parent;
  std::string name, file;
};
std::string FolderList(const std::vector<ListedFolder> &folders) {
  constexpr uint32_t kTree = kHeaderSize + 0x100;
  std::string list = Header(kFolderListKind, uint32_t(folders.size()), kTree);
  std::vector<uint32_t> infos;
  uint32_t at = kTree + 2 * kTreeNodeSize;
  for (const ListedFolder &f : folders) {
    infos.push_back(at);
    std::string parent(4, '\0');
    Put32(parent, 0, f.parent);
    const std::string name = f.name + '\0';
    at = PutInfo(list, at,
                 {{0x00, f.id, true},
                  {0x01, 0, false},
                  {0x02, 4, false},
                  {0x03, uint32_t(4 + name.size()), false}},
                 parent + name + f.file + '\0');
  }
  PutTree(list, kTree, infos);
  return list;
}

// A DBX folder whose one message is a deleted one (the deleted scan's).
std::string OneDeletedMessage() {
  zt::DbxBuilder folder(0x1000, '\x33');
  folder.Message({0x100}, "Subject: Gone\r\n\r\nbody");
  return folder.bytes;
}

// Store folders whose names would share an output folder: two named
// "Inbox" and one "Inbox(2)"; "INBOX(2)", one on Windows; a child named as
// a scan's subfolder. Each file gets a folder of its own, in every format,
// and in Maildir each folder (the deleted messages' too) is one that
// Maildir++ readers list: directly in DIR.
TEST(HostileStore, NoTwoFolderFilesShareAnOutputFolder) {
  const std::vector<ListedFolder> folders = {
      {0, 0xFFFFFFFF, "Outlook Express", ""},
      {1, 0, "Local Folders", ""},
      {2, 1, "Inbox", "a.dbx"},
      {3, 1, "Inbox", "b.mbx"},
      {4, 1, "Inbox(2)", "c.mbx"},
      {5, 2, "deleted", "d.mbx"},
      {6, 1, "INBOX(2)", "e.mbx"},
  };
  struct Case {
    const char *format;
    std::vector<std::string> folders; // below DIR (and Local Folders)
  } cases[] = {
      {"eml",
       {"Inbox/deleted", "Inbox/deleted(2)", "Inbox(2)", "Inbox(2)(2)",
        "INBOX(2)(3)"}},
      {"maildir",
       {".Local Folders.INBOX(2)(3)", ".Local Folders.Inbox.deleted",
        ".Local Folders.Inbox.deleted(2)", ".Local Folders.Inbox(2)",
        ".Local Folders.Inbox(2)(2)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.format);
    zt::TempDir dir;
    const std::string store = dir / "store", out = dir / "out";
    std::filesystem::create_directory(store);
    zt::WriteFile(store + "/Folders.dbx", FolderList(folders));
    zt::WriteFile(store + "/a.dbx", OneDeletedMessage());
    for (const char *name : {"b.mbx", "c.mbx", "d.mbx", "e.mbx"})
      zt::WriteFile(
          store + "/" + name,
          zt::MbxFolder({std::string("Subject: ") + name + "\r\n\r\nx"}));
    HostOptions options;
    options.sources = {store};
    options.outputFolder = out;
    options.maildir = std::string(c.format) == "maildir";
    std::ostringstream text, err;
    const std::atomic<int> cancel{0};
    recovery::RunHost(options, text, err, cancel);
    // Every folder holds the messages of one file: one message each.
    std::vector<std::string> found;
    const std::string base = options.maildir ? out : out + "/Local Folders";
    for (const auto &entry :
         std::filesystem::recursive_directory_iterator(base)) {
      if (!entry.is_regular_file())
        continue;
      std::string folder =
          std::filesystem::relative(entry.path().parent_path(), base)
              .generic_string();
      if (options.maildir) {
        EXPECT_EQ(folder.substr(folder.size() - 4), "/cur") << folder;
        folder.resize(folder.size() - 4);
      }
      found.push_back(folder);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected = c.folders;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected) << text.str() << err.str();
  }
}

} // namespace

namespace {

// Ctrl-C before the planning of a store ends: nothing is recovered, and
// the stream still ends with its done event, interrupted.
TEST(HostileStore, ARunStoppedWhilePlanningEndsWithDone) {
  zt::TempDir dir;
  const std::string store = dir / "store";
  std::filesystem::create_directory(store);
  zt::WriteFile(store + "/a.mbx", zt::MbxFolder({"Subject: A\r\n\r\nx"}));
  HostOptions options;
  options.sources = {store};
  options.outputFolder = dir / "out";
  options.json = true;
  std::ostringstream out, err;
  const std::atomic<int> cancel{1};
  EXPECT_EQ(recovery::RunHost(options, out, err, cancel), kInterrupted);
  EXPECT_FALSE(zt::FileExists(dir / "out"));
  EXPECT_NE(out.str().find("\"event\":\"done\""), std::string::npos);
  EXPECT_NE(out.str().find("\"interrupted\":true"), std::string::npos)
      << out.str();
}

} // namespace

namespace {

// Index times that are no date: before 1970 (a FILETIME of a few ticks is
// 1601; an OLE date's zero, 1899) or past 9999. The mbox's From_ line and
// the manifest then take none of them.
TEST(HostileIndex, TimesBefore1970OrPast9999AreNoDate) {
  const uint64_t epoch = 116444736000000000ull; // 1970 as a FILETIME
  const uint64_t ticks = 10000000ull;           // a second
  const struct {
    uint64_t filetime;
    const char *text;
  } cases[] = {
      {1, ""},
      {epoch - 2209161600ull * ticks, ""}, // 1899-12-30
      {epoch - ticks, ""},
      {epoch, "1970-01-01T00:00:00+00:00"},
      {epoch + 253402300799ull * ticks, "9999-12-31T23:59:59+00:00"},
      {epoch + 253402300800ull * ticks, ""},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(FileTimeText(c.filetime), c.text) << c.filetime;
    EXPECT_EQ(FileTimeSeconds(c.filetime).has_value(), *c.text != '\0');
  }
}

} // namespace
