// Which piece a fragment likely continues: the rule on a table of pieces,
// and on the real folder of 28 messages with sectors zeroed, where every
// link the host gives joins two pieces of one message of the intact folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "recovery/Continuations.h"
#include "recovery/Recovery.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Piece {
  uint64_t head;
  uint64_t brokenAt; // 0: ended as stored
  bool fragment;
  uint32_t shift = 0;
  MessageScan scan = MessageScan::Held;
};

TEST(Continuations, AFragmentContinuesThePieceBrokenNearestBeforeIt) {
  const struct Case {
    const char *what;
    std::vector<Piece> pieces; // in the order found, numbered from 1
    std::vector<uint32_t> continues;
  } cases[] = {
      {"the block after the break",
       {{100, 500, false}, {528, 0, true}},
       {0, 1}},
      {"lost bytes of three blocks",
       {{100, 500, false}, {2084, 0, true}},
       {0, 1}},
      {"of more", {{100, 500, false}, {2085, 0, true}}, {0, 0}},
      {"the nearest break before it",
       {{100, 500, false}, {200, 900, false}, {1000, 0, true}},
       {0, 0, 2}},
      {"a piece starting between them",
       {{100, 500, false}, {700, 0, false}, {1000, 0, true}},
       {0, 0, 0}},
      {"a broken fragment continued in turn",
       {{100, 500, false}, {528, 900, true}, {1056, 0, true}},
       {0, 1, 2}},
      {"found before the piece it would continue",
       {{528, 0, true}, {100, 500, false}},
       {0, 0}},
      {"another chain shift", {{100, 500, false}, {528, 0, true, 16}}, {0, 0}},
      {"another scan",
       {{100, 500, false}, {528, 0, true, 0, MessageScan::Deleted}},
       {0, 0}},
      {"MBX records (nothing is kept of them)",
       {{100, 500, false, 0, MessageScan::Mbx},
        {528, 0, true, 0, MessageScan::Mbx}},
       {0, 0}},
      {"a message is continued by nothing",
       {{100, 500, false}, {528, 0, false}},
       {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    recovery::Continuations continuations;
    continuations.Begin();
    std::vector<uint32_t> continues;
    uint32_t number = 0;
    for (const Piece &piece : c.pieces) {
      MessageRecord record;
      record.number = ++number;
      record.scan = piece.scan;
      record.offset = piece.head;
      record.shift = piece.shift;
      if (piece.brokenAt != 0) {
        record.ending.how = MessageEnd::Broken;
        record.ending.at = piece.brokenAt;
      }
      continues.push_back(continuations.Found(record, piece.fragment));
    }
    EXPECT_EQ(continues, c.continues);
  }
}

std::atomic<int> kNoCancel{0};

// A file by its path, or by its name in UTF-8 as the host gives it (Windows
// opens a name like 'Católica' only as a wide name).
std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
std::string ReadUtf8Named(const std::string &name) {
  return Read(fs::u8path(name));
}

// The longest run of bytes without a NUL: a piece's own bytes, where the
// zeroed sectors are not.
std::string LongestRun(const std::string &bytes) {
  std::string longest, run;
  for (char c : bytes) {
    if (c == '\0') {
      run.clear();
      continue;
    }
    run += c;
    if (run.size() > longest.size())
      longest = run;
  }
  return longest;
}

TEST(Continuations, RealFolderWithZeroedSectorsLinksPiecesOfOneMessage) {
  const std::string sample =
      std::string(ZERVO_SAMPLES_DIR) + "/iped/test_OutlookDBX.dbx";
  if (!fs::exists(sample))
    GTEST_SKIP() << "no samples folder beside the project";
  const std::string intact = zt::ReadFile(sample);
  zt::TempDir dir;

  // The intact folder's messages.
  std::vector<std::string> messages;
  {
    HostOptions options;
    options.sources = {sample};
    options.outputFolder = dir / "intact";
    options.deleted = false;
    std::ostringstream out, err;
    ASSERT_EQ(recovery::RunHost(options, out, err, kNoCancel), kAllWritten);
    for (const auto &entry : fs::directory_iterator(dir / "intact"))
      messages.push_back(Read(entry.path()));
    ASSERT_EQ(messages.size(), 28u);
  }
  // Which messages hold a piece's own bytes.
  auto owners = [&](const std::string &piece) {
    std::set<size_t> found;
    const std::string run = LongestRun(piece);
    for (size_t i = 0; i < messages.size() && !run.empty(); ++i)
      if (messages[i].find(run) != std::string::npos)
        found.insert(i);
    return found;
  };

  size_t links = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::string damaged = intact;
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> sector(0, intact.size() / 512 - 1);
    for (int i = 0; i < 10; ++i)
      std::fill_n(damaged.begin() + sector(random) * 512, 512, '\0');
    const std::string source = dir / ("d" + std::to_string(seed) + ".dbx");
    zt::WriteFile(source, damaged);
    HostOptions options;
    options.sources = {source};
    options.outputFolder = dir / ("out" + std::to_string(seed));
    options.deleted = false;
    options.json = true;
    std::ostringstream out, err;
    recovery::RunHost(options, out, err, kNoCancel);
    std::map<uint32_t, std::string> pieces; // number -> file
    std::vector<std::pair<std::string, uint32_t>> fragments;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event["event"] != "message")
        continue;
      pieces[event["number"]] = event["path"];
      if (!event["likely_continues"].is_null())
        fragments.push_back({event["path"], event["likely_continues"]});
    }
    for (const auto &[fragment, continued] : fragments) {
      SCOPED_TRACE(fragment);
      ASSERT_TRUE(pieces.count(continued));
      std::set<size_t> both;
      const std::set<size_t> a = owners(ReadUtf8Named(fragment));
      const std::set<size_t> b = owners(ReadUtf8Named(pieces[continued]));
      std::set_intersection(a.begin(), a.end(), b.begin(), b.end(),
                            std::inserter(both, both.begin()));
      EXPECT_FALSE(both.empty()) << "continues " << pieces[continued];
      ++links;
    }
  }
  EXPECT_GE(links, 20u); // the rule was put to the test
}

} // namespace
