// --format maildir: one Maildir per folder, each message a file in cur/
// whose name carries the folder index's flags (":2," on POSIX, "!2," on
// Windows). Read back by the Maildir reader of Python's mailbox module:
// every message byte for byte, each with the flags its index entry has.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/HostFiles.h"
#include "recovery/Recovery.h"
#include "support/Processes.h"
#include "support/Sha256.h"
#include "support/TestSupport.h"
#include "write/Sinks.h"

namespace fs = std::filesystem;

namespace {

std::atomic<int> kNoCancel{0};

const std::string kIped =
    std::string(ZERVO_SAMPLES_DIR) + "/iped/test_OutlookDBX.dbx";

TEST(MaildirSink, FlagLettersAreInTheOrderTheFormatAsks) {
  using zervo::write::MaildirSink;
  const struct {
    std::vector<std::string> words;
    const char *letters;
  } cases[] = {
      {{}, ""},
      {{"draft", "downloaded"}, ""},
      {{"read"}, "S"},
      {{"read", "answered", "forwarded", "marked", "attachment"}, "FPRS"},
      {{"forwarded", "marked"}, "FP"},
      {{"deleted", "read"}, "ST"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(MaildirSink::FlagLetters(c.words), c.letters);
}

// The real folder of 28 messages: every message in cur/ under a name whose
// info part holds its flags from the index, its bytes those the manifest's
// digest names; the same under Windows with '!'.
TEST(Maildir, EachMessageIsAFileInCurWithItsIndexFlags) {
  if (!fs::exists(kIped))
    GTEST_SKIP() << "no samples folder beside the project";
  zt::TempDir dir;
  const std::string source = dir / "Outbox.dbx";
  zt::WriteFile(source, zt::ReadFile(kIped));
  const fs::path maildir = dir / "out";
  HostOptions options;
  options.sources = {source};
  options.outputFolder = maildir.string();
  options.maildir = true;
  options.manifest = dir / "rows.jsonl";
  std::ostringstream out, err;
  ASSERT_EQ(recovery::RunHost(options, out, err, kNoCancel), kAllWritten)
      << err.str();

  std::map<std::string, std::string> letters; // by digest
  std::istringstream rows(zt::ReadFile(options.manifest));
  for (std::string line; std::getline(rows, line);) {
    const nlohmann::json row = nlohmann::json::parse(line);
    letters[row["sha256"]] = zervo::write::MaildirSink::FlagLetters(
        row["flags"].get<std::vector<std::string>>());
  }
  ASSERT_EQ(letters.size(), 28u);
  const std::string info = host::NamesCountUtf16Units() ? "!2," : ":2,";
  size_t files = 0;
  for (const auto &entry : fs::directory_iterator(maildir / "cur")) {
    const std::string name = entry.path().filename().string();
    const std::string digest =
        zt::Sha256Hex(zt::ReadFile(entry.path().string()));
    ASSERT_TRUE(letters.count(digest)) << name;
    EXPECT_EQ(name.substr(name.find(info)), info + letters[digest]) << name;
    ++files;
  }
  EXPECT_EQ(files, 28u);
  EXPECT_TRUE(fs::is_directory(maildir / "new"));
  EXPECT_TRUE(fs::is_directory(maildir / "tmp"));
  EXPECT_FALSE(fs::exists(maildir / ".deleted")); // no deleted message
}

// Python's mailbox.Maildir reads the folder file's Maildir and the store's
// nested Maildir++ folder: the messages byte for byte, and their flags.
TEST(Maildir, PythonsMaildirReaderReadsEveryMessageAndItsFlags) {
#ifdef _WIN32
  GTEST_SKIP() << "no python3 in the Windows test run";
#else
  const char *const python = "/usr/bin/python3";
  const std::string store =
      std::string(ZERVO_SAMPLES_DIR) + "/dbxoutlookexpress";
  if (!fs::exists(python) || !fs::exists(kIped) || !fs::exists(store))
    GTEST_SKIP() << "no " << python << " or no samples";
  zt::TempDir dir;
  struct Run {
    std::string source, out, manifest, folder;
  };
  const Run runs[] = {
      {kIped, dir / "iped", dir / "iped.jsonl", ""},
      {store, dir / "store", dir / "store.jsonl", "Local Folders.Inbox"}};
  const std::string script = dir / "read.py";
  zt::WriteFile(script, R"(import hashlib, json, mailbox, sys
box = mailbox.Maildir(sys.argv[1], create=False)
if sys.argv[2]:
    box = box.get_folder(sys.argv[2])
read = []
for key in box.keys():
    read.append({"sha256": hashlib.sha256(box.get_bytes(key)).hexdigest(),
                 "flags": box.get_message(key).get_flags(),
                 "subdir": box.get_message(key).get_subdir()})
json.dump({"folders": mailbox.Maildir(sys.argv[1], create=False).list_folders(),
           "read": read}, sys.stdout)
)");
  for (const Run &run : runs) {
    SCOPED_TRACE(run.source);
    HostOptions options;
    options.sources = {run.source};
    options.outputFolder = run.out;
    options.maildir = true;
    options.manifest = run.manifest;
    std::ostringstream out, err;
    ASSERT_EQ(recovery::RunHost(options, out, err, kNoCancel), kAllWritten)
        << err.str();
    std::multiset<std::pair<std::string, std::string>> listed, read;
    std::istringstream rows(zt::ReadFile(run.manifest));
    for (std::string line; std::getline(rows, line);) {
      const nlohmann::json row = nlohmann::json::parse(line);
      if (row["status"] == "written")
        listed.insert({row["sha256"].get<std::string>(),
                       zervo::write::MaildirSink::FlagLetters(
                           row["flags"].get<std::vector<std::string>>())});
    }
    const std::string said = dir / "said.json", why = dir / "why.txt";
    const uint64_t process =
        zt::StartProgram({python, script, run.out, run.folder}, nullptr,
                         said.c_str(), why.c_str());
    ASSERT_NE(process, 0u);
    ASSERT_EQ(zt::WaitProgram(process), 0) << zt::ReadFile(why);
    const nlohmann::json got = nlohmann::json::parse(zt::ReadFile(said));
    for (const nlohmann::json &message : got["read"]) {
      read.insert({message["sha256"].get<std::string>(),
                   message["flags"].get<std::string>()});
      EXPECT_EQ(message["subdir"], "cur");
    }
    EXPECT_FALSE(listed.empty());
    EXPECT_TRUE(read == listed);
    if (!run.folder.empty()) {
      EXPECT_EQ(got["folders"], nlohmann::json::array({run.folder}));
    }
  }
#endif
}

} // namespace
