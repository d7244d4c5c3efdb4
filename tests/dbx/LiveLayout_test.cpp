// The DBX scan in the live block layout: the messages real folders still
// hold, found at any displacement of the file, and kept apart from the
// engine's own layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "dbx/LiveBlockLayout.h"
#include "driver/Driver.h"
#include "platform/win32.h"
#include "support/FolderBuilder.h"
#include "support/Sha256.h"
#include "support/TestSupport.h"

namespace {

using Lines = std::vector<std::string>;

struct ListedMessage {
  uint32_t number;
  uint32_t head;
  uint32_t size;
  std::string sha256;
};

// live-messages.txt: folder, number, head (hex), size, SHA-256 per line.
std::map<std::string, std::vector<ListedMessage>> ListedMessages() {
  std::map<std::string, std::vector<ListedMessage>> listed;
  // If the list file cannot be opened, the first getline fails and an empty map comes back, so
  // every folder then expects no message at all.
  std::ifstream in(std::string(ZERVO_SAMPLES_DIR) + "/live-messages.txt");
  std::string line;
  while (std::getline(in, line)) {
    // Blank lines and lines starting with '#' are not entries.
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream fields(line);
    std::string folder, head;
    ListedMessage m;
    fields >> folder >> m.number >> head >> m.size >> m.sha256;
    // The head field is hex. A line with too few fields leaves head empty, and std::stoul then
    // throws, which fails the test rather than adding a bad entry.
    m.head = static_cast<uint32_t>(std::stoul(head, nullptr, 16));
    listed[folder].push_back(m);
  }
  return listed;
}

const char *const kSampleFolders[] = {
    "iped/test_OutlookDBX.dbx",      "kde-mailimporter/test4.dbx",
    "dbxoutlookexpress/Inbox.dbx",   "dbxoutlookexpress/Outbox.dbx",
    "dbxoutlookexpress/Folders.dbx", "dbxoutlookexpress/Offline.dbx"};

std::string Sample(const std::string &name) {
  return zt::ReadFile(std::string(ZERVO_SAMPLES_DIR) + "/" + name);
}

bool SamplesPresent() {
  return zt::FileExists(std::string(ZERVO_SAMPLES_DIR) + "/live-messages.txt");
}

// The recovered files are compared by sorted content digests, so neither their names nor their
// order matter here.
std::vector<std::string> SortedDigests(const zt::RunResult &run) {
  std::vector<std::string> digests;
  for (const auto &file : run.files)
    digests.push_back(zt::Sha256Hex(file.second));
  std::sort(digests.begin(), digests.end());
  return digests;
}

std::vector<std::string> SortedDigests(const std::vector<ListedMessage> &list) {
  std::vector<std::string> digests;
  for (const ListedMessage &m : list)
    digests.push_back(m.sha256);
  std::sort(digests.begin(), digests.end());
  return digests;
}

// (number, size) of every report, in report order.
std::vector<std::pair<uint32_t, uint32_t>> Reports(const zt::RunResult &run) {
  std::vector<std::pair<uint32_t, uint32_t>> reports;
  uint32_t number = 0;
  // Each size is paired with the latest start number. For example "Start processing email (No.12)
  // ..." gives 12, because stoul stops at ')', and a later "Email size: 900" adds (12, 900). A
  // size logged before any start is paired with 0.
  for (const std::string &line : run.recorder.Texts(EVENT_LOG)) {
    if (line.rfind("Start processing email (No.", 0) == 0)
      number = static_cast<uint32_t>(std::stoul(line.substr(27)));
    else if (line.rfind("Email size: ", 0) == 0)
      reports.emplace_back(number,
                           static_cast<uint32_t>(std::stoul(line.substr(12))));
  }
  return reports;
}

TEST(LiveLayout, FindsExactlyTheListedMessagesOfTheRealFolders) {
  if (!SamplesPresent())
    GTEST_SKIP() << "the real sample folders are not beside this checkout";
  auto listed = ListedMessages();
  for (const char *folder : kSampleFolders) {
    // operator[] adds an empty list for a folder the file does not name, so such a folder must
    // give result 0, no report and no file.
    const std::vector<ListedMessage> &expected = listed[folder];
    const std::string bytes = Sample(folder);
    // true scans with the live block layout and false with the engine's layout, as the layout test
    // below checks.
    zt::RunResult run = zt::RecoverBytesLive(bytes, true);
    EXPECT_EQ(run.result, expected.empty() ? 0 : 1) << folder;
    std::vector<std::pair<uint32_t, uint32_t>> wanted;
    for (const ListedMessage &m : expected)
      wanted.emplace_back(m.number, m.size);
    // Unlike the digests, the reports must match the list's order as well as its contents.
    EXPECT_EQ(Reports(run), wanted) << folder;
    EXPECT_EQ(SortedDigests(run), SortedDigests(expected)) << folder;
    EXPECT_TRUE(run.recorder.Texts(EVENT_ERROR_TEXT).empty()) << folder;

    // Each listed head passes the head test where the list puts it.
    std::string path = std::string(ZERVO_SAMPLES_DIR) + "/" + folder;
    CFile64Ex reader;
    ASSERT_TRUE(reader.Open(path.c_str(), CFile64::shareDenyWrite));
    for (const ListedMessage &m : expected) {
      // Shift starts at 1 so that the check below shows IsChainHead really wrote 0 instead of
      // leaving the value alone.
      uint32_t shift = 1;
      uint8_t header[LiveBlockLayout::kHeaderSize];
      // The header handed to IsChainHead is read from exactly the listed head. IsChainHead also
      // gets the open reader.
      reader.Seek(m.head, CFile64::begin);
      ASSERT_EQ(reader.Read(header, sizeof(header)), sizeof(header));
      EXPECT_TRUE(LiveBlockLayout::IsChainHead(reader, m.head, header, shift))
          << folder << " " << m.number;
      EXPECT_EQ(shift, 0u);
    }
    reader.Close();

    // The engine's own layout finds nothing in a healthy real folder.
    zt::RunResult engine = zt::RecoverBytesLive(bytes, false);
    EXPECT_EQ(engine.result, 0) << folder;
    EXPECT_TRUE(engine.files.empty()) << folder;
  }
}

TEST(LiveLayout, FindsTheSameMessagesAtAnyDisplacement) {
  if (!SamplesPresent())
    GTEST_SKIP() << "the real sample folders are not beside this checkout";
  auto listed = ListedMessages();
  for (const char *folder :
       {"iped/test_OutlookDBX.dbx", "kde-mailimporter/test4.dbx",
        "dbxoutlookexpress/Inbox.dbx"}) {
    const std::string bytes = Sample(folder);
    const std::vector<std::string> expected = SortedDigests(listed[folder]);
    // Each displacement is tried twice: bytes cut from the front, and the same number of 0x5A
    // filler bytes added in front.
    for (size_t k : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 4096u}) {
      EXPECT_EQ(SortedDigests(zt::RecoverBytesLive(bytes.substr(k), true)),
                expected)
          << folder << " cut " << k;
      EXPECT_EQ(SortedDigests(
                    zt::RecoverBytesLive(std::string(k, '\x5A') + bytes, true)),
                expected)
          << folder << " added " << k;
    }
  }
}

TEST(LiveLayout, TheTwoLayoutsDoNotReadEachOthersFolders) {
  // The image is 0x3000 bytes filled with 0x20, and its one message spans blocks at 0x100 and
  // 0x1000.
  zt::DbxBuilder engine(0x3000, '\x20');
  engine.Message({0x100, 0x1000}, zt::MailText("Engine layout", 700));
  EXPECT_TRUE(zt::RecoverBytesLive(engine.bytes, true).files.empty());
  EXPECT_EQ(zt::RecoverBytesLive(engine.bytes, false).files.size(), 1u);

  zt::LiveBuilder live(0x3000, '\x20');
  live.Message({0x100, 0x1000}, zt::MailText("Live layout", 700));
  EXPECT_TRUE(zt::RecoverBytesLive(live.bytes, false).files.empty());
  // The message is named from its subject, with .eml added.
  EXPECT_EQ(zt::RecoverBytesLive(live.bytes, true).Names(),
            (Lines{"Live layout.eml"}));
}

TEST(LiveLayout, BlocksInReverseFileOrderGiveEachMessageOnce) {
  // Both messages lie in descending file offsets, so a forward scan meets their later blocks
  // before their heads. Each must still come out once and whole.
  zt::LiveBuilder live(0x4000);
  std::string a =
      live.Message({0x2C00, 0x2400, 0x1C00}, zt::MailText("A", 1300));
  std::string b =
      live.Message({0x1400, 0x0C00, 0x0400}, zt::MailText("B", 1300));
  zt::RunResult run = zt::RecoverBytesLive(live.bytes, true);
  EXPECT_EQ(run.Names(), (Lines{"A.eml", "B.eml"}));
  EXPECT_EQ(run.Bytes("A.eml"), a);
  EXPECT_EQ(run.Bytes("B.eml"), b);
}

TEST(LiveLayout, FirstBlockSurvivesADestroyedSecondBlock) {
  zt::LiveBuilder live(0x2000);
  std::string text = live.Message({0x200, 0x1000}, zt::MailText("Half", 900));
  // Zeroing 0x1000 to 0x1200 destroys the second block. The file keeps only the first 0x200 bytes
  // of text, the part the first block holds.
  std::fill(live.bytes.begin() + 0x1000, live.bytes.begin() + 0x1200, '\0');
  zt::RunResult run = zt::RecoverBytesLive(live.bytes, true);
  ASSERT_EQ(run.Names(), (Lines{"Half.eml"}));
  EXPECT_EQ(run.Bytes("Half.eml"), text.substr(0, 0x200));
}

} // namespace

namespace {

// 64 MiB of random bytes hold no message in either layout. Long: it runs
// when ZERVO_LONG_TESTS is set (the native release job sets it).
TEST(LiveLayout, RandomBytesHoldNoMessageInEitherLayout) {
  if (std::getenv("ZERVO_LONG_TESTS") == nullptr)
    GTEST_SKIP() << "long test: set ZERVO_LONG_TESTS=1";
  // 64u << 20 is 64 MiB.
  std::string bytes(64u << 20, '\0');
  // A fixed seed makes the xorshift stream the same on every run, so a failure can be repeated.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (size_t i = 0; i < bytes.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The size is a multiple of 8, so each 8-byte copy stays inside the buffer.
    std::memcpy(&bytes[i], &state, 8);
  }
  zt::TempDir dir;
  const std::string source = dir / "random.dbx", out = dir / "out";
  zt::WriteFile(source, bytes);
  ASSERT_TRUE(CreateDirectoryA(out.c_str(), nullptr));
  // Both layouts write into the same folder. It has to be empty after each one, so a stray file
  // from either layout fails the check.
  for (BlockLayout layout : {BlockLayout::Live, BlockLayout::Engine}) {
    RunOptions options;
    options.layout = layout;
    // No callback: 2 events per byte are not worth recording here.
    EXPECT_EQ(
        RunRecovery(source.c_str(), out.c_str(), nullptr, nullptr, options), 0);
    EXPECT_TRUE(zt::ListFolder(out).empty());
  }
}

} // namespace
