// The host as a library, without the command line: a run whose messages go
// to memory, told to a reporter that collects what it hears. It makes no
// folder, and its messages, names and counts are those of a run that
// writes files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <sstream>

#include "recovery/Recovery.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

struct Collect final : report::Reporter {
  std::vector<report::MessageReport> messages;
  std::vector<report::SourceReport> sources;
  report::RunReport done;
  int begins = 0;
  void Begin(const report::ScansBegin &) override { ++begins; }
  void Message(const report::MessageReport &m) override {
    messages.push_back(m);
  }
  void SourceDone(const report::SourceReport &s) override {
    sources.push_back(s);
  }
  void Done(const report::RunReport &d) override { done = d; }
};

// Every file under `folder`, by its path below it ('/' between names).
std::map<std::string, std::string> FilesUnder(const fs::path &folder) {
  std::map<std::string, std::string> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).generic_string()] =
          zt::ReadFile(entry.path().string());
  return files;
}

TEST(HostLibrary, ARunInMemoryGivesTheMessagesOfARunOnDisk) {
  zt::TempDir dir;
  const std::string examples = std::string(ZERVO_SOURCE_DIR) + "/examples";
  // Both examples: each into its subfolder, the deleted messages into theirs.
  const std::vector<std::string> sources = {examples + "/damaged.dbx",
                                            examples + "/damaged.mbx"};
  std::atomic<int> cancel{0};

  HostOptions onDisk;
  onDisk.sources = sources;
  onDisk.outputFolder = dir / "disk";
  std::ostringstream out, err;
  // The examples are damaged: a message of each is not whole.
  ASSERT_EQ(recovery::RunHost(onDisk, out, err, cancel), kNotWhole)
      << out.str() << err.str();

  zervo::write::MemoryMessages memory;
  HostOptions inMemory = onDisk;
  inMemory.outputFolder = dir / "memory";
  inMemory.inMemory = &memory;
  Collect heard;
  EXPECT_EQ(recovery::Recovery(inMemory, cancel, heard).Run(), kNotWhole);
  EXPECT_FALSE(fs::exists(dir / "memory")) << "a run in memory made a folder";

  std::map<std::string, std::string> kept;
  for (const zervo::write::MemoryMessage &m : memory)
    kept[(m.folder.empty() ? "" : m.folder + "/") + m.name] = m.bytes;
  EXPECT_EQ(kept, FilesUnder(dir / "disk"));

  ASSERT_EQ(heard.messages.size(), 12u);
  for (const report::MessageReport &m : heard.messages) {
    EXPECT_EQ(m.state, report::MessageState::Kept) << m.row.subject;
    EXPECT_TRUE(m.written);
    EXPECT_EQ(kept.count(m.row.file), 1u) << m.row.file;
  }
  EXPECT_EQ(heard.begins, 3); // held and deleted, then mbx
  ASSERT_EQ(heard.sources.size(), 2u);
  EXPECT_EQ(heard.sources[0].kept, 9u);
  EXPECT_EQ(heard.sources[1].kept, 3u);
  EXPECT_EQ(heard.done.kept, 12u);
  EXPECT_EQ(heard.done.cut, 1u);
  EXPECT_EQ(heard.done.damaged, 1u);
  EXPECT_EQ(heard.done.whole, 10u);
  EXPECT_EQ(heard.done.status, kNotWhole);
}

} // namespace
