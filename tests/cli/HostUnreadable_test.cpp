// A source that cannot be read everywhere: the host reads its bad sectors
// as zeros and writes the messages over them anyway, so it must say how
// many bytes it could not read and where, and mark every message that holds
// such zeros in its row, its JSON event and its manifest row, and no other.
// The host runs in this process, since the unreadable sectors are made
// through the platform layer's fault seam (Linux).
#include <gtest/gtest.h>

#include <atomic>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32.h"
#include "recovery/Recovery.h"
#include "support/FolderBuilder.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// A run nothing interrupts.
std::atomic<int> kNoCancel{0};

struct Outcome {
  int status;
  std::string out;
  std::string manifest;
};

// Recovers `source` (rows and summary, or with `json` JSON lines), with a
// CSV manifest.
Outcome Recover(const zt::TempDir &dir, const std::string &source, bool json) {
  const std::string out = dir / (json ? "out-json" : "out-rows");
  const std::string manifest = dir / (json ? "json.csv" : "rows.csv");
  HostOptions options;
  options.sources = {source};
  options.outputFolder = out;
  options.json = json;
  options.manifest = manifest;
  std::ostringstream said, complaints;
  const int status = recovery::RunHost(options, said, complaints, kNoCancel);
  EXPECT_EQ(complaints.str(), "");
  return {status, said.str(), zt::ReadFile(manifest)};
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> Fields(const std::string &csvLine) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : csvLine) {
    if (c == '"')
      quoted = !quoted; // a doubled quote toggles twice and is dropped
    else if (c == ',' && !quoted)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

struct BadSectors {
  const char *what;
  const char *name; // its extension picks the scans
  bool inTwo;       // ranges inside message "Two", else behind the last message
  int ranges;       // of 512 bytes each, 1 KiB apart
};

TEST(HostUnreadable,
     TheSummarySaysWhatCouldNotBeReadAndTheMessagesOverItAreMarked) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "unreadable sectors are made through the Linux fault seam";
  // However the test ends, the next one reads every file.
  struct ClearFaults {
    ~ClearFaults() { zervo::platform::ClearInjectedFaults(); }
  } clearFaults;
  // Three MBX records; "Two" is long enough to hold bad sectors well inside
  // its data, and 16 KiB of filler behind the folder can hold some that no
  // message reaches.
  std::string bytes =
      zt::MbxFolder({zt::MailText("One", 400), zt::MailText("Two", 9000),
                     zt::MailText("Three", 300)});
  const size_t two = bytes.find("Subject: Two");
  const uint64_t inTwo = (two / 512 + 2) * 512;
  const uint64_t behind = (bytes.size() / 512 + 2) * 512;
  bytes += std::string(16384, 'f');

  const BadSectors cases[] = {
      {"one range of two sectors inside a message", "source.mbx", true, 1},
      {"the same as a disk image, every scan in one walk", "source.img", true,
       1},
      {"seven ranges that no message reaches", "source.mbx", false, 7},
  };
  for (const BadSectors &c : cases) {
    SCOPED_TRACE(c.what);
    zt::TempDir dir;
    const std::string source = dir / c.name;
    zt::WriteFile(source, bytes);
    // Two sectors per range in the message (read piece by piece, they are
    // recorded one by one and must come out as one range), one behind it.
    const uint64_t first = c.inTwo ? inTwo : behind;
    const uint64_t length = c.inTwo ? 1024 : 512;
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (int i = 0; i < c.ranges; ++i) {
      ranges.push_back({first + uint64_t(i) * 1024, length});
      ASSERT_TRUE(zervo::platform::InjectUnreadableRange(
          source.c_str(), ranges.back().first,
          ranges.back().first + ranges.back().second));
    }
    const uint64_t total = length * uint64_t(c.ranges);
    const uint64_t inMessage = c.inTwo ? total : 0;

    // Rows and summary.
    // A message over unreadable sectors is damaged: the run says so.
    const int status = c.inTwo ? 5 : 0;
    const Outcome rows = Recover(dir, source, false);
    EXPECT_EQ(rows.status, status) << rows.out;
    auto grouped = [](uint64_t n) {
      std::string s = std::to_string(n);
      for (size_t i = s.size(); i > 3; i -= 3)
        s.insert(i - 3, ",");
      return s;
    };
    std::string where;
    for (size_t i = 0; i < ranges.size() && i < 5; ++i)
      where += std::string(i ? ", " : "") + "at " + grouped(ranges[i].first) +
               " (" + grouped(ranges[i].second) + " bytes)";
    if (ranges.size() > 5)
      where += ", and " + std::to_string(ranges.size() - 5) + " more ranges";
    const std::string summary =
        grouped(total) +
        " bytes of the source could not be read and were read as zeros: " +
        where + ".";
    bool said = false;
    int marked = 0;
    for (const std::string &line : Lines(rows.out)) {
      said = said || line == summary;
      if (line.find("unreadable") != std::string::npos && line != summary) {
        ++marked;
        EXPECT_NE(line.find(" Two  (" + grouped(inMessage) +
                            " unreadable bytes read as zeros)  (damaged: " +
                            grouped(inMessage) + " zero bytes at "),
                  std::string::npos)
            << line;
      }
    }
    EXPECT_TRUE(said) << "no line\n" << summary << "\nin\n" << rows.out;
    EXPECT_EQ(marked, c.inTwo ? 1 : 0) << rows.out;

    // JSON: each message event, and the closing event.
    const Outcome json = Recover(dir, source, true);
    EXPECT_EQ(json.status, status) << json.out;
    int messages = 0;
    for (const std::string &line : Lines(json.out)) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event["event"] == "message") {
        ++messages;
        EXPECT_EQ(event["unreadable_bytes"],
                  event["subject"] == "Two" ? inMessage : 0)
            << line;
      } else if (event["event"] == "done") {
        EXPECT_EQ(event["unreadable_bytes"], total) << line;
        EXPECT_EQ(event["unreadable_range_count"], ranges.size()) << line;
        nlohmann::json listed = nlohmann::json::array();
        for (size_t i = 0; i < ranges.size() && i < 5; ++i)
          listed.push_back({{"source", source},
                            {"offset", ranges[i].first},
                            {"bytes", ranges[i].second}});
        EXPECT_EQ(event["unreadable_ranges"], listed) << line;
        EXPECT_EQ(event["unreadable"], 0) << "the sources not read at all";
      }
    }
    EXPECT_EQ(messages, 3) << json.out;

    // The manifest: unreadable_bytes, and damaged, in both runs alike.
    for (const Outcome *run : {&rows, &json}) {
      const std::vector<std::string> csv = Lines(run->manifest);
      ASSERT_EQ(csv.size(), 4u) << run->manifest;
      EXPECT_EQ(csv[0], "source,scan,number,offset,size,sha256,cut,subject,"
                        "from,date,file,mbox_index,reason,duplicate_of,"
                        "unreadable_bytes,status,in_index,flags,sent,"
                        "received,to,cut_reason,fragment,damaged,"
                        "likely_continues");
      for (size_t i = 1; i < csv.size(); ++i) {
        const std::vector<std::string> fields = Fields(csv[i]);
        ASSERT_EQ(fields.size(), 25u) << csv[i];
        EXPECT_EQ(fields[14],
                  std::to_string(fields[7] == "Two" ? inMessage : 0))
            << csv[i];
        EXPECT_EQ(fields[23].empty(), fields[7] != "Two" || inMessage == 0)
            << csv[i];
      }
    }
    zervo::platform::ClearInjectedFaults();
  }
}

} // namespace
