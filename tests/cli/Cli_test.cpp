// The command-line host as a person runs it: a subprocess with its exit
// status, its output folder, its rows, its JSON events and Ctrl-C; its
// mbox files, manifest, copies left out and dry runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/win32.h"
#include "support/FolderBuilder.h"
#include "support/Processes.h"
#include "support/Sha256.h"
#include "support/TestSupport.h"
#include "write/Mboxrd.h"

namespace fs = std::filesystem;

namespace {

std::string ZervoPath() {
  return fs::absolute(fs::path(ZERVO_CLI_PATH)).string();
}

struct Output {
  int status;
  std::string out;
  std::string err;
};

Output RunZervo(const zt::TempDir &dir, std::vector<std::string> args,
                const char *workingDir = nullptr) {
  args.insert(args.begin(), ZervoPath());
  std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
  uint64_t process =
      zt::StartProgram(args, workingDir, out.c_str(), err.c_str());
  EXPECT_NE(process, 0u) << "cannot start " << args[0];
  int status = process ? zt::WaitProgram(process) : -1;
  // Text written on Windows ends its lines with CR LF.
  auto lf = [](std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  };
  Output o{status, lf(zt::ReadFile(out)), lf(zt::ReadFile(err))};
  fs::remove(out);
  fs::remove(err);
  return o;
}

std::string TwoMessageDbx() {
  zt::DbxBuilder folder(0x2000, '\x33');
  folder.Message({0x100}, "Subject: Hello\r\n\r\nbody one");
  folder.Message({0x900, 0x1200}, zt::MailText("Re: report", 900));
  return folder.bytes;
}

TEST(Cli, ExitStatusTellsWhatWasFound) {
  zt::TempDir dir;
  std::string found = dir / "found.dbx", empty = dir / "empty.dbx";
  zt::WriteFile(found, TwoMessageDbx());
  zt::WriteFile(empty, std::string(5000, '\0'));

  Output o = RunZervo(dir, {"recover", found, "-o", dir / "a"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(zt::ListFolder(dir / "a"), (std::vector<std::string>{"deleted"}));
  EXPECT_EQ(zt::ListFolder(dir / "a" + "/deleted"),
            (std::vector<std::string>{"Hello.eml", "Re_ report.eml"}));
  EXPECT_NE(o.out.find("     1          26  Hello\n"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("2 messages recovered into"), std::string::npos);
  EXPECT_NE(o.out.find("(0 held, 2 deleted)"), std::string::npos) << o.out;

  o = RunZervo(dir, {"recover", empty, "-o", dir / "b"});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_TRUE(zt::ListFolder(dir / "b").empty());

  o = RunZervo(dir, {"recover", dir / "missing.dbx", "-o", dir / "c"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("was not found."), std::string::npos) << o.err;
  EXPECT_FALSE(
      zt::FileExists(dir / "c")); // nothing left for a source never read

  EXPECT_EQ(RunZervo(dir, {"recover"}).status, 2);
  EXPECT_EQ(RunZervo(dir, {"recover", found, "--no-such-option"}).status, 2);
  EXPECT_EQ(RunZervo(dir, {}).status, 2);
  EXPECT_NE(RunZervo(dir, {"--help"}).out.find("recover"), std::string::npos);
  Output version = RunZervo(dir, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("zervo 1.", 0), 0u) << version.out;
}

TEST(Cli, WithoutOutputOptionMakesAFolderNamedAfterTheSource) {
  zt::TempDir dir;
  std::string source = dir / "Inbox.dbx";
  zt::WriteFile(source, TwoMessageDbx());
  Output o = RunZervo(dir, {"recover", source}, dir.path().c_str());
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(zt::ListFolder(dir / "Inbox.dbx-recovered" + "/deleted").size(),
            2u);
}

TEST(Cli, RefusesAnOutputFolderThatIsAFile) {
  zt::TempDir dir;
  std::string source = dir / "f.dbx", target = dir / "taken";
  zt::WriteFile(source, TwoMessageDbx());
  zt::WriteFile(target, "keep me");
  Output o = RunZervo(dir, {"recover", source, "-o", target});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("is a file"), std::string::npos) << o.err;
  EXPECT_EQ(zt::ReadFile(target), "keep me");
}

TEST(Cli, JsonPrintsOneObjectPerEventWithProgressThinned) {
  zt::TempDir dir;
  std::string source = dir / "f.mbx";
  // The second subject is ANSI (Windows-1252), not UTF-8.
  const std::string folder =
      zt::MbxFolder({"Subject: A\r\n\r\nx", "Subject: caf\xE9\r\n\r\ny"});
  zt::WriteFile(source, folder);
  Output o = RunZervo(dir, {"recover", source, "-o", dir / "out", "--json"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<std::string> lines;
  for (size_t at = 0, nl; (nl = o.out.find('\n', at)) != std::string::npos;
       at = nl + 1)
    lines.push_back(o.out.substr(at, nl - at));
  ASSERT_GE(lines.size(), 9u);
  const std::string bytes = std::to_string(folder.size());
  EXPECT_EQ(lines[0], "{\"event\":\"scan\",\"layout\":\"mbx\",\"scan\":\"mbx\","
                      "\"source_size\":" +
                          bytes + "}");
  // A progress event says the bytes walked: one stride at most, the file.
  EXPECT_EQ(lines[1],
            "{\"event\":\"progress\",\"percent\":0,\"bytes\":" + bytes + "}");
  EXPECT_EQ(lines[3], "{\"event\":\"column_count\",\"value\":2}");
  EXPECT_NE(o.out.find("{\"event\":\"log\",\"text\":\"Message subject: A\"}"),
            std::string::npos);
  EXPECT_EQ(lines[lines.size() - 3],
            "{\"event\":\"progress\",\"percent\":100,\"bytes\":" + bytes + "}");
  EXPECT_EQ(
      lines.back().rfind("{\"event\":\"done\",\"result\":1,\"messages\":2,", 0),
      0u)
      << lines.back();
  // Every line parses as UTF-8 JSON; the messages come as typed records,
  // the ANSI subject decoded (as Windows-1252).
  std::vector<nlohmann::json> messages;
  for (const std::string &line : lines) {
    nlohmann::json object = nlohmann::json::parse(line); // throws when invalid
    if (object["event"] == "message")
      messages.push_back(object);
  }
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["number"], 1);
  EXPECT_EQ(messages[0]["scan"], "mbx");
  EXPECT_EQ(messages[0]["offset"],
            folder.find(std::string("\x00\x7F\x00\x7F", 4)));
  EXPECT_EQ(messages[0]["subject"], "A");
  EXPECT_EQ(messages[0]["written"], true);
  EXPECT_EQ(messages[1]["subject"], "caf\xC3\xA9");
  EXPECT_EQ(messages[1]["size"], 18);
  // Progress only when the percentage changes: no value twice in a row.
  std::string previous;
  for (const std::string &line : lines) {
    if (line.find("\"progress\"") != std::string::npos) {
      EXPECT_NE(line, previous);
    }
    previous = line;
  }
}

// A folder with a message in each layout: the live one goes into DIR, the
// deleted one into DIR/deleted; --only picks one scan, into DIR.
TEST(Cli, DbxSourcesGetBothScansUnlessOneIsChosen) {
  zt::TempDir dir;
  std::string source = dir / "Inbox.dbx";
  zt::LiveBuilder live(0x3000, '\x20');
  live.Message({0x400, 0x1800}, zt::MailText("Kept", 700));
  zt::DbxBuilder both(0);
  both.bytes = live.bytes;
  both.Message({0x2000}, "Subject: Gone\r\n\r\nbye");
  zt::WriteFile(source, both.bytes);

  Output o = RunZervo(dir, {"recover", source, "-o", dir / "all"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(zt::ListFolder(dir / "all"),
            (std::vector<std::string>{"Kept.eml", "deleted"}));
  EXPECT_EQ(zt::ListFolder(dir / "all" + "/deleted"),
            (std::vector<std::string>{"Gone.eml"}));
  EXPECT_NE(o.out.find("2 messages recovered into"), std::string::npos);
  EXPECT_NE(o.out.find("(1 held, 1 deleted)"), std::string::npos) << o.out;

  o = RunZervo(dir, {"recover", source, "-o", dir / "live", "--only", "live"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(zt::ListFolder(dir / "live"),
            (std::vector<std::string>{"Kept.eml"}));

  o = RunZervo(dir,
               {"recover", source, "-o", dir / "gone", "--only", "deleted"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(zt::ListFolder(dir / "gone"),
            (std::vector<std::string>{"Gone.eml"}));

  EXPECT_EQ(RunZervo(dir, {"recover", source, "--only", "neither"}).status, 2);
}

TEST(Cli, InterruptStopsTheScanAndKeepsTheFilesWritten) {
  if (!zt::CanInterruptPrograms())
    GTEST_SKIP() << "no way to send Ctrl-C to one child process here";
  zt::TempDir dir;
  std::string source = dir / "big.mbx";
  {
    std::string head = zt::MbxFolder({"Subject: Early\r\n\r\nkept"});
    zt::WriteFile(source, head);
    fs::resize_file(source, 4096ull << 20); // sparse: zeros to the end
  }
  std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
  uint64_t process =
      zt::StartProgram({ZervoPath(), "recover", source, "-o", dir / "out"},
                       nullptr, out.c_str(), err.c_str());
  ASSERT_NE(process, 0u);
  // Wait for the first row, then interrupt.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (zt::ReadFile(out).find("Early") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(zt::InterruptProgram(process));
  int status = zt::WaitProgram(process);
  EXPECT_EQ(status, 130);
  std::string printed = zt::ReadFile(out);
  EXPECT_NE(printed.find("Interrupted"), std::string::npos) << printed;
  EXPECT_EQ(zt::ListFolder(dir / "out"),
            (std::vector<std::string>{"Early.eml"}));
}

} // namespace

namespace {

// What a person sees of a run whose messages could not all be written, or
// whose output folder is in the way: the truth, and nothing left behind.

TEST(HostTruth, DamagedLengthWordsWriteNoMoreThanTheSourceHolds) {
  zt::TempDir dir;
  std::string source = dir / "damaged.mbx";
  std::string bytes;
  for (const char *subject : {"One", "Two", "Three"}) {
    const std::string text =
        std::string("Subject: ") + subject + "\r\n\r\nbody\r\n";
    zt::PutMbxRecord(bytes, bytes.size(), 0xFFFFFFFF, 0xFFFFFFEF, text);
  }
  zt::WriteFile(source, bytes);
  Output o = RunZervo(dir, {"recover", source, "-o", dir / "out"});
  EXPECT_EQ(o.status, 5) << o.err;
  const std::vector<std::string> files = zt::ListFolder(dir / "out");
  EXPECT_EQ(files,
            (std::vector<std::string>{"One.eml", "Three.eml", "Two.eml"}));
  // Each declares the rest of the source; the first two end where the next
  // record's header stands, the last runs to the end: no zeros added.
  const size_t record = 16 + std::string("Subject: One\r\n\r\nbody\r\n").size();
  EXPECT_EQ(zt::ReadFile(dir / "out" + "/One.eml"),
            bytes.substr(16, record - 16));
  EXPECT_EQ(zt::ReadFile(dir / "out" + "/Two.eml"),
            bytes.substr(record + 16, record - 16));
  const std::string three = zt::ReadFile(dir / "out" + "/Three.eml");
  EXPECT_EQ(bytes.substr(bytes.size() - three.size()), three);
  char at[32];
  std::snprintf(at, sizeof(at), "(cut: broken at 0x%zX)\n", record);
  EXPECT_NE(o.out.find(std::string("  One  ") + at), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("  Three  (cut)\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("3 messages recovered"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("0 messages recovered whole, 3 cut short\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("1 of them runs past the end of the source"),
            std::string::npos)
      << o.out;
}

TEST(HostTruth, AFolderInTheWayIsRefusedBeforeTheScan) {
  zt::TempDir dir;
  std::string source = dir / "f.dbx";
  zt::WriteFile(source, TwoMessageDbx());

  // A file named "deleted" where the deleted messages would go.
  fs::create_directory(dir / "a");
  zt::WriteFile(dir / "a" + "/deleted", "keep me");
  Output o = RunZervo(dir, {"recover", source, "-o", dir / "a"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("is not a folder"), std::string::npos) << o.err;
  EXPECT_EQ(o.out.find("recovered"), std::string::npos) << o.out;
  EXPECT_EQ(zt::ReadFile(dir / "a" + "/deleted"), "keep me");

  // An output folder that cannot be made: its parent is a file.
  zt::WriteFile(dir / "file", "x");
  o = RunZervo(dir, {"recover", source, "-o", dir / "file" + "/sub"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("cannot make the output folder"), std::string::npos)
      << o.err;
}

TEST(HostTruth, LinksInTheOutputFolderAreNeverFollowed) {
  zt::TempDir dir, outside;
  std::string source = dir / "f.dbx";
  zt::WriteFile(source, TwoMessageDbx());
  fs::create_directory(dir / "out");
  std::error_code ec;
  fs::create_symlink(outside / "Hello.eml", dir / "out" + "/Hello.eml", ec);
  if (!ec)
    fs::create_directory_symlink(outside.path(), dir / "out" + "/deleted", ec);
  if (ec)
    GTEST_SKIP() << "no symbolic links here: " << ec.message();

  // A "deleted" that is a link is refused, whatever it points to.
  Output o = RunZervo(dir, {"recover", source, "-o", dir / "out"});
  EXPECT_EQ(o.status, 2);
  EXPECT_TRUE(zt::ListFolder(outside.path()).empty());

  // A dangling link with a message's name: the message takes the next name.
  o = RunZervo(dir,
               {"recover", source, "-o", dir / "out", "--only", "deleted"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(zt::ListFolder(outside.path()).empty());
  EXPECT_EQ(zt::ReadFile(dir / "out" + "/Hello(1).eml"),
            "Subject: Hello\r\n\r\nbody one");
}

TEST(HostTruth, TheOutputFolderIsTheOneNamed) {
  zt::TempDir dir;
  std::string source = dir / "f.mbx";
  zt::WriteFile(source, zt::MbxFolder({"Subject: A\r\n\r\nx"}));
  // On Linux a backslash is part of the name; on Windows it separates.
  const std::string named = dir / "x\\y";
  Output o = RunZervo(dir, {"recover", source, "-o", named});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(zt::ListFolder(named), (std::vector<std::string>{"A.eml"}));
}

} // namespace

// What a run writes stays inside DIR: no link at a folder it makes or
// enters is followed, and no source's name makes a folder outside it.
TEST(HostSafety, NothingIsWrittenOutsideTheOutputFolder) {
  struct Case {
    const char *what;
    std::vector<std::string> sources; // in the store; all of them when the
                                      // store is not named
    bool store;                       // name the store, not its files
    const char *link;                 // a link to `outside` planted in DIR
    std::vector<std::string> extra;   // more arguments
    int status;
    std::vector<std::string> folders; // what DIR holds after the run
  } cases[] = {
      // The link's folder file is refused; the next one is recovered.
      {"a link at a store's subfolder",
       {"Inbox.dbx", "Old.mbx"},
       true,
       "Inbox",
       {},
       2,
       {"Inbox", "Old"}},
      {"a link at a subfolder, mbox",
       {"Old.mbx", "Zed.mbx"},
       false,
       "Zed",
       {"--format", "mbox"},
       2,
       {"Old", "Zed"}},
      {"a source named ...mbx",
       {"...mbx", "a.mbx"},
       true,
       nullptr,
       {},
       0,
       {"a", "mbx"}},
      {"sources named ...dbx and ..mbx",
       {"...dbx", "..mbx", "a.mbx"},
       false,
       nullptr,
       {},
       0,
       {"a", "dbx", "mbx"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    zt::TempDir dir, outside;
    const std::string store = dir / "store", out = dir / "out";
    fs::create_directory(store);
    std::vector<std::string> args = {"recover"};
    for (const std::string &name : c.sources) {
      zt::WriteFile(store + "/" + name,
                    name.find("dbx") != std::string::npos
                        ? TwoMessageDbx()
                        : zt::MbxFolder({"Subject: A\r\n\r\nx"}));
      if (!c.store)
        args.push_back(store + "/" + name);
    }
    if (c.store)
      args.push_back(store);
    if (c.link != nullptr) {
      fs::create_directory(out);
      std::error_code ec;
      fs::create_directory_symlink(outside.path(), out + "/" + c.link, ec);
      if (ec) {
        std::printf("no symbolic links here: %s\n", ec.message().c_str());
        continue;
      }
    }
    args.insert(args.end(), {"-o", out});
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const std::vector<std::string> besideBefore = {"out", "store"};
    const Output o = RunZervo(dir, args);
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_TRUE(zt::ListFolder(outside.path()).empty());
    EXPECT_EQ(zt::ListFolder(dir.path()), besideBefore) << "beside DIR";
    EXPECT_EQ(zt::ListFolder(out), c.folders);
    if (c.link != nullptr) {
      EXPECT_NE(
          o.err.find(c.link + std::string("': it is a link, not a folder")),
          std::string::npos)
          << o.err;
    } else {
      for (const std::string &folder : c.folders)
        EXPECT_FALSE(zt::ListFolder(out + "/" + folder).empty()) << folder;
    }
  }
}

// The sources are evidence: a manifest or an output folder that is one of
// them is refused before anything is opened for writing.
TEST(HostSafety, ASourceIsNeverWrittenOver) {
  zt::TempDir dir;
  const std::string store = dir / "store", source = store + "/s.mbx";
  fs::create_directory(store);
  const std::string bytes = zt::MbxFolder({"Subject: A\r\n\r\nx"});
  zt::WriteFile(source, bytes);
  std::error_code ec;
  fs::create_symlink(source, dir / "link.csv", ec);
  struct Case {
    const char *what;
    std::vector<std::string> args;
    const char *said;
  } cases[] = {
      {"manifest",
       {source, "-o", dir / "o", "--manifest", source},
       "is the source"},
      {"manifest, dry run",
       {source, "--dry-run", "--manifest", source},
       "is the source"},
      {"manifest through a store",
       {store, "-o", dir / "o", "--manifest", source},
       "is the source"},
      {"manifest through a link",
       {source, "-o", dir / "o", "--manifest", dir / "link.csv"},
       "is the source"},
      {"output folder is the store", {store, "-o", store}, "is the source"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (ec && std::string(c.what).find("link") != std::string::npos)
      continue; // no symbolic links here
    std::vector<std::string> args = {"recover"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output o = RunZervo(dir, args);
    EXPECT_EQ(o.status, 2) << o.out;
    EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
    EXPECT_EQ(zt::ReadFile(source), bytes);
    EXPECT_EQ(zt::ListFolder(store), (std::vector<std::string>{"s.mbx"}));
    EXPECT_FALSE(zt::FileExists(dir / "o"));
  }
}

namespace {

// Store folders: every folder file directly inside, each into its own
// subfolder; a file that gives nothing leaves no folder.
TEST(StoreFolder, EachFolderFileGoesIntoItsOwnSubfolder) {
  zt::TempDir dir;
  const std::string store = dir / "store";
  fs::create_directory(store);
  zt::WriteFile(store + "/Inbox.dbx", TwoMessageDbx());
  zt::WriteFile(store + "/Old.MBX", zt::MbxFolder({"Subject: A\r\n\r\nx"}));
  zt::WriteFile(store + "/Folders.dbx", std::string(4000, '\0'));
  zt::WriteFile(store + "/notes.txt", TwoMessageDbx()); // not a folder file

  Output o =
      RunZervo(dir, {"recover", store, dir / "missing.dbx", "-o", dir / "out"});
  EXPECT_EQ(o.status, 2) << "one source could not be read";
  EXPECT_EQ(zt::ListFolder(dir / "out"),
            (std::vector<std::string>{"Inbox", "Old"}));
  EXPECT_EQ(zt::ListFolder(dir / "out" + "/Inbox/deleted"),
            (std::vector<std::string>{"Hello.eml", "Re_ report.eml"}));
  EXPECT_EQ(zt::ListFolder(dir / "out" + "/Old"),
            (std::vector<std::string>{"A.eml"}));
  EXPECT_NE(o.out.find("Folders.dbx: no message found"), std::string::npos)
      << o.out;
  EXPECT_NE(o.err.find("missing.dbx: "), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("3 messages recovered from 3 of 4 folder files"),
            std::string::npos)
      << o.out;

  o = RunZervo(dir, {"recover", store, "-o", dir / "again"});
  EXPECT_EQ(o.status, 0) << o.err;
}

// The real folder of 28 messages with encoded subjects: readable names,
// files dated from their Date fields.
TEST(StoreFolder, RealFolderGivesDecodedNamesAndDates) {
  const std::string samples = std::string(ZERVO_SAMPLES_DIR) + "/iped";
  if (!fs::exists(samples))
    GTEST_SKIP() << "no samples folder beside the project";
  if (!zervo::platform::FaultSeamAvailable()) // the Linux build
    GTEST_SKIP() << "the samples' path is a Linux path the Windows program "
                    "is not handed whole here";
  zt::TempDir dir;
  Output o = RunZervo(dir, {"recover", samples, "-o", dir / "out"});
  EXPECT_EQ(o.status, 0) << o.err;
  // Named after the folder's name kept in its header (the store has no
  // folder list).
  const fs::path folder = fs::path(dir / "out") / "Outbox";
  // The names as UTF-8 on every system (the Windows host creates them
  // through the wide API).
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().u8string());
  size_t messages = 0;
  for (const std::string &name : names) {
    ++messages;
    EXPECT_EQ(name.find("=?"), std::string::npos) << name;
    // Dated from 2025, not from the time of the run.
    const auto written = fs::last_write_time(folder / fs::u8path(name));
    const auto age = fs::file_time_type::clock::now() - written;
    EXPECT_GT(age, std::chrono::hours(24 * 300)) << name;
  }
  EXPECT_EQ(messages, 28u);
  EXPECT_TRUE(std::count(names.begin(), names.end(),
                         "Fw_ Cat\xC3\xB3lica EAD - Novidades Atualizadas_ "
                         "Rematr\xC3\xAD"
                         "cula.eml"));
}

} // namespace

namespace {

// Names keep every character of their subjects: Cyrillic from KOI8-R, an
// emoji from UTF-8 (on Windows through the wide API).
TEST(HostNames, SubjectsKeepTheirCharactersInFileNames) {
  zt::TempDir dir;
  std::string source = dir / "f.mbx";
  zt::WriteFile(
      source, zt::MbxFolder({"Subject: =?koi8-r?B?8NLJ18XU?=\r\n\r\nx",
                             "Subject: =?utf-8?Q?Party_=F0=9F=8E=89?=\r\n\r\ny",
                             "Subject: CON\r\n\r\nz"}));
  Output o = RunZervo(dir, {"recover", source, "-o", dir / "out"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::vector<std::string> names;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir / "out"))
    names.push_back(entry.path().filename().u8string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "CON_.eml", "Party \xF0\x9F\x8E\x89.eml",
                "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.eml"}));
}

// A subject may decode to line breaks and escape sequences: its row stays
// one line and sends the terminal none of them.
TEST(HostRows, ASubjectsControlCharactersStayOutOfItsRow) {
  zt::TempDir dir;
  std::string source = dir / "f.mbx";
  zt::WriteFile(source, zt::MbxFolder({
                            "Subject: =?utf-8?Q?two=0D=0Alines?=\r\n\r\nx",
                            "Subject: =?utf-8?Q?=1B]0;title=07?=\r\n\r\ny",
                        }));
  Output o = RunZervo(dir, {"recover", source, "-o", dir / "out"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("two  lines\n"), std::string::npos) << o.out;
  EXPECT_EQ(o.out.find_first_of("\x1B\x07"), std::string::npos) << o.out;
}

} // namespace

namespace {

// What the host writes beside the messages, and where: mbox files, the
// manifest, copies left out, a run that writes nothing.

using Rows = std::vector<nlohmann::json>;

// The objects of a JSON Lines file, or of the `event` lines of a run's
// output when `event` is given.
Rows JsonLines(const std::string &text, const char *event = nullptr) {
  Rows rows;
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos;
       at = nl + 1) {
    nlohmann::json row = nlohmann::json::parse(text.substr(at, nl - at));
    if (!event || row["event"] == event)
      rows.push_back(row);
  }
  return rows;
}

// The messages of an mbox file, as MboxrdReader gives them back.
std::vector<zervo::write::MboxMessage> ReadMbox(const std::string &path) {
  const std::string bytes = zt::ReadFile(path);
  zervo::write::MboxrdReader reader(bytes);
  std::vector<zervo::write::MboxMessage> messages;
  zervo::write::MboxMessage message;
  while (reader.Next(message))
    messages.push_back(message);
  return messages;
}

// A message as an mbox gives it back: with a line end (its own kind) after
// a last line that has none.
std::string AsReadBack(const std::string &message) {
  if (message.empty() || message.back() == '\n')
    return message;
  return message + std::string(zervo::write::MessageLineEnd(message));
}

std::string FileName(const nlohmann::json &path) {
  return fs::path(path.get<std::string>()).filename().string();
}

// A DBX folder holding "Kept" and having deleted "Gone".
struct HeldAndDeleted {
  std::string bytes;
  std::string kept = zt::MailText("Kept", 700);
  std::string gone =
      "From: =?utf-8?q?J=C3=B6rg?= <j@example.com>\r\n"
      "Date: Sat, 12 Dec 2026 23:07:12 +0100\r\nSubject: Gone\r\n\r\nbye";
  static constexpr uint32_t kKeptAt = 0x400, kGoneAt = 0x2000;

  HeldAndDeleted() {
    zt::LiveBuilder live(0x3000, '\x20');
    live.Message({kKeptAt, 0x1800}, kept);
    zt::DbxBuilder both(0);
    both.bytes = live.bytes;
    both.Message({kGoneAt}, gone);
    bytes = both.bytes;
  }
};

// Forty heads whose chains all run into one 64 KiB block: each message
// would repeat that block, 2.6 MB from a source of 110 KB. The messages of
// a source stop at twice its size (a dry run counts alike), and
// --output-limit 0 writes them all.
TEST(HostTruth, ChainsSharingTheirBlocksWriteNoMoreThanTheLimit) {
  zt::TempDir dir;
  const uint32_t heads = 40, shared = 0x1000 + heads * 0x400;
  zt::DbxBuilder folder;
  for (uint32_t i = 0; i < heads; ++i) {
    const std::string head = "Subject: Copy " + std::to_string(i) + "\r\n\r\n";
    folder.Block(0x1000 + i * 0x400, uint32_t(head.size()), 528, shared, head);
  }
  folder.Block(shared, 0x10000, 0x10014, 0, std::string(0x10000, 's'));
  const std::string source = dir / "shared.dbx";
  zt::WriteFile(source, folder.bytes);
  const uint64_t limit = 2 * folder.bytes.size();

  auto written = [](const std::string &out) {
    uint64_t bytes = 0;
    size_t files = 0;
    for (const std::string &name : zt::ListFolder(out)) {
      bytes += fs::file_size(out + "/" + name);
      ++files;
    }
    return std::make_pair(files, bytes);
  };
  Output o = RunZervo(dir, {"recover", source, "--only", "deleted", "-o",
                            dir / "out", "--json"});
  EXPECT_EQ(o.status, 4) << o.out;
  const auto [files, bytes] = written(dir / "out");
  EXPECT_EQ(files, 3u);
  EXPECT_LE(bytes, limit);
  const Rows rows = JsonLines(o.out, "message");
  ASSERT_EQ(rows.size(), heads);
  EXPECT_EQ(rows.back()["reason"], "over the output limit");
  EXPECT_FALSE(rows.back()["written"].get<bool>());
  EXPECT_EQ(JsonLines(o.out, "done")[0]["over_limit"], heads - 3);

  o = RunZervo(dir, {"recover", source, "--only", "deleted", "--dry-run"});
  EXPECT_EQ(o.status, 4) << o.out;
  EXPECT_NE(o.out.find("37 messages were not counted"), std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("Copy 39  (not written: over the output limit)"),
            std::string::npos)
      << o.out;

  o = RunZervo(dir, {"recover", source, "--only", "deleted", "-o", dir / "all",
                     "--output-limit", "0"});
  EXPECT_EQ(o.status, 0) << o.out;
  EXPECT_EQ(written(dir / "all").first, heads);
}

TEST(MboxOutput, MessagesReadBackAsTheFolderHeldThem) {
  zt::TempDir dir;
  const std::vector<std::string> messages = {
      // CR LF; lines that a reader would take for a From_ line, escaped or
      // not; the sender of the From_ line from Return-Path.
      "Return-Path: <bounce@example.com>\r\nFrom: Ann <ann@example.com>\r\n"
      "Date: Sat, 12 Dec 2026 23:07:12 +0100\r\nSubject: One\r\n\r\n"
      "From here\r\n>From there\r\n>>From afar\r\n",
      // LF, an empty line before a From line, no line end at the end.
      "From: Bob <bob@example.com>\nSubject: Two\n\nFrom x\n\nFrom y\nlast",
      // A folder's own From_ line at the very start, CR LF, no end.
      "From someone Sat Dec 12 22:07:12 2026\r\nSubject: Three\r\n\r\nbody",
      "Subject: Four\r\n\r\n",
  };
  const std::string source = dir / "f.mbx";
  zt::WriteFile(source, zt::MbxFolder(messages));

  Output o =
      RunZervo(dir, {"recover", source, "-o", dir / "out", "--format", "mbox"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.out.find("4 messages recovered"), std::string::npos) << o.out;
  ASSERT_EQ(zt::ListFolder(dir / "out"), (std::vector<std::string>{"f.mbox"}));
  const auto read = ReadMbox(dir / "out" + "/f.mbox");
  ASSERT_EQ(read.size(), messages.size());
  for (size_t i = 0; i < messages.size(); ++i)
    EXPECT_EQ(read[i].bytes, AsReadBack(messages[i])) << i;
  // Sender: Return-Path, else From, else MAILER-DAEMON; the Date in UTC.
  EXPECT_EQ(read[0].fromLine,
            "From bounce@example.com Sat Dec 12 22:07:12 2026");
  EXPECT_EQ(read[1].fromLine.rfind("From bob@example.com ", 0), 0u);
  EXPECT_EQ(read[2].fromLine.rfind("From MAILER-DAEMON ", 0), 0u);
  EXPECT_EQ(read[3].fromLine.rfind("From MAILER-DAEMON ", 0), 0u);
}

TEST(MboxOutput, OneMboxPerScanNeverReplacingAFile) {
  zt::TempDir dir;
  const HeldAndDeleted folder;
  const std::string store = dir / "store";
  fs::create_directory(store);
  const std::string source = store + "/Inbox.dbx";
  zt::WriteFile(source, folder.bytes);
  zt::WriteFile(store + "/Old.mbx", zt::MbxFolder({"Subject: A\r\n\r\nx"}));

  struct Case {
    std::vector<std::string> args;
    std::string folder; // under dir
    std::vector<std::string> files;
  } cases[] = {
      {{source, "-o", dir / "out"},
       "out",
       {"Inbox-deleted.mbox", "Inbox.mbox"}},
      // Again into the same folder: new names, the first ones kept.
      {{source, "-o", dir / "out"},
       "out",
       {"Inbox(2).mbox", "Inbox-deleted(2).mbox", "Inbox-deleted.mbox",
        "Inbox.mbox"}},
      {{source, "-o", dir / "gone", "--only", "deleted"},
       "gone",
       {"Inbox-deleted.mbox"}},
      // Several folder files: each pair in the folder of its source.
      {{store, "-o", dir / "store-out"}, "store-out", {"Inbox", "Old"}},
      {{store, "-o", dir / "store-out"},
       "store-out/Inbox",
       {"Inbox-deleted.mbox", "Inbox.mbox"}},
      {{store, "-o", dir / "store-out"}, "store-out/Old", {"Old.mbox"}},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"recover", "--format", "mbox"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.folder);
    // The store runs once; its rows only look at what it left.
    if (c.folder.rfind("store-out/", 0) != 0) {
      Output o = RunZervo(dir, args);
      EXPECT_EQ(o.status, 0) << o.err;
    }
    EXPECT_EQ(zt::ListFolder(dir / c.folder), c.files);
  }
  for (const char *name : {"Inbox.mbox", "Inbox(2).mbox"}) {
    const auto read = ReadMbox(dir / "out/" + name);
    ASSERT_EQ(read.size(), 1u) << name;
    EXPECT_EQ(read[0].bytes, folder.kept) << name;
  }
  for (const char *name : {"Inbox-deleted.mbox", "Inbox-deleted(2).mbox"}) {
    const auto read = ReadMbox(dir / "out/" + name);
    ASSERT_EQ(read.size(), 1u) << name;
    EXPECT_EQ(read[0].bytes, AsReadBack(folder.gone)) << name;
  }
}

// Every message found has its row: where it starts in the source, its
// digest, and the file that holds it, in either format; --json carries the
// same fields.
TEST(ManifestOutput, RowsTellWhatWasWrittenAndWhere) {
  zt::TempDir dir;
  const HeldAndDeleted folder;
  const std::string source = dir / "Inbox.dbx";
  zt::WriteFile(source, folder.bytes);

  for (const char *format : {"eml", "mbox"}) {
    SCOPED_TRACE(format);
    const std::string out = dir / (std::string("out-") + format),
                      manifest = dir / (std::string(format) + ".jsonl");
    Output o = RunZervo(dir, {"recover", source, "-o", out, "--format", format,
                              "--manifest", manifest, "--json"});
    EXPECT_EQ(o.status, 0) << o.err;
    const Rows rows = JsonLines(zt::ReadFile(manifest));
    ASSERT_EQ(rows.size(), 2u);
    const struct {
      const char *scan;
      uint32_t offset;
      const std::string &text;
      const char *subject, *from, *date;
    } expected[] = {
        {"held", HeldAndDeleted::kKeptAt, folder.kept, "Kept",
         "someone@example.com", ""},
        {"deleted", HeldAndDeleted::kGoneAt, folder.gone, "Gone",
         "J\xC3\xB6rg <j@example.com>", "2026-12-12T23:07:12+01:00"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
      const nlohmann::json &row = rows[i];
      SCOPED_TRACE(row.dump());
      EXPECT_EQ(row["source"], source);
      EXPECT_EQ(row["scan"], expected[i].scan);
      EXPECT_EQ(row["number"], 1);
      EXPECT_EQ(row["offset"], expected[i].offset);
      EXPECT_EQ(row["size"], expected[i].text.size());
      EXPECT_EQ(row["sha256"], zt::Sha256Hex(expected[i].text));
      EXPECT_EQ(row["cut"], false);
      EXPECT_EQ(row["subject"], expected[i].subject);
      EXPECT_EQ(row["from"], expected[i].from);
      // No date is null, as in the JSON output's message events.
      if (std::string(expected[i].date).empty())
        EXPECT_TRUE(row["date"].is_null());
      else
        EXPECT_EQ(row["date"], expected[i].date);
      EXPECT_TRUE(row["reason"].is_null());
      EXPECT_TRUE(row["duplicate_of"].is_null());
      const std::string file = row["file"];
      if (std::string(format) == "eml") {
        EXPECT_TRUE(row["mbox_index"].is_null());
        EXPECT_EQ(FileName(row["file"]),
                  std::string(expected[i].subject) + ".eml");
        EXPECT_EQ(zt::Sha256Hex(zt::ReadFile(file)), row["sha256"]);
      } else {
        EXPECT_EQ(FileName(row["file"]),
                  i == 0 ? "Inbox.mbox" : "Inbox-deleted.mbox");
        EXPECT_EQ(row["mbox_index"], 1);
        const auto read = ReadMbox(file);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].bytes, AsReadBack(expected[i].text));
      }
    }
    // The JSON message events carry the same fields.
    const Rows events = JsonLines(o.out, "message");
    ASSERT_EQ(events.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
      for (const char *key :
           {"source", "scan", "number", "offset", "size", "sha256", "cut",
            "subject", "from", "mbox_index", "duplicate_of"})
        EXPECT_EQ(events[i][key], rows[i][key]) << key;
  }

  // CSV for any other name.
  const std::string csv = dir / "rows.csv";
  EXPECT_EQ(
      RunZervo(dir, {"recover", source, "-o", dir / "csv", "--manifest", csv})
          .status,
      0);
  const std::string text = zt::ReadFile(csv);
  EXPECT_EQ(text.rfind("source,scan,number,offset,size,sha256,", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);

  // A manifest that cannot be made stops the run before it begins.
  Output o = RunZervo(dir, {"recover", source, "-o", dir / "never",
                            "--manifest", dir / "missing/rows.csv"});
  EXPECT_EQ(o.status, 2);
  EXPECT_NE(o.err.find("cannot create the manifest"), std::string::npos)
      << o.err;
  EXPECT_FALSE(zt::FileExists(dir / "never"));
}

// A message whose bytes were already kept in the run is listed, not kept
// again, within a scan, across the scans of a folder and across folders.
TEST(Dedup, KeepsTheFirstCopyAndListsEveryOne) {
  // Each ends with a line end, so that an mbox gives it back unchanged.
  const std::string same = "Subject: Same\r\n\r\nx\r\n",
                    other = "Subject: Same\r\n\r\ny\r\n";
  // The same message in both scans of a DBX folder.
  std::string dbx;
  {
    zt::LiveBuilder live(0x3000, '\x20');
    live.Message({0x400}, same);
    zt::DbxBuilder both(0);
    both.bytes = live.bytes;
    both.Message({0x2000}, same);
    dbx = both.bytes;
  }
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> sources; // name, bytes
    std::vector<std::string> files; // left in DIR, with the subfolders'
    size_t rows;
    std::vector<size_t> duplicates; // rows listed as copies of row 0
  } cases[] = {
      {"one MBX folder, three times",
       {{"f.mbx", zt::MbxFolder({same, same, other, same})}},
       {"Same(1).eml", "Same.eml"},
       4,
       {1, 3}},
      {"both scans of a DBX folder",
       {{"Inbox.dbx", dbx}},
       {"Same.eml"},
       2,
       {1}},
      {"two folders",
       {{"a.mbx", zt::MbxFolder({same})}, {"b.mbx", zt::MbxFolder({same})}},
       {"a", "a/Same.eml"},
       2,
       {1}},
  };
  for (const Case &c : cases) {
    for (const char *format : {"eml", "mbox"}) {
      SCOPED_TRACE(std::string(c.what) + ", " + format);
      zt::TempDir dir;
      std::vector<std::string> args = {"recover"};
      for (const auto &s : c.sources) {
        zt::WriteFile(dir / s.first, s.second);
        args.push_back(dir / s.first);
      }
      const std::string out = dir / "out", manifest = dir / "rows.jsonl";
      args.insert(args.end(), {"-o", out, "--format", format, "--dedup",
                               "--manifest", manifest});
      Output o = RunZervo(dir, args);
      EXPECT_EQ(o.status, 0) << o.err;
      const size_t skipped = c.duplicates.size();
      EXPECT_NE(o.out.find(std::to_string(skipped) +
                           (skipped == 1 ? " duplicate" : " duplicates") +
                           " skipped\n"),
                std::string::npos)
          << o.out;

      const Rows rows = JsonLines(zt::ReadFile(manifest));
      ASSERT_EQ(rows.size(), c.rows);
      const std::string first = rows[0]["file"];
      std::vector<std::string> kept; // the messages of the rows with a file
      for (size_t i = 0; i < rows.size(); ++i) {
        const bool duplicate =
            std::count(c.duplicates.begin(), c.duplicates.end(), i) != 0;
        EXPECT_EQ(rows[i]["sha256"], rows[duplicate ? 0 : i]["sha256"]);
        if (duplicate) {
          EXPECT_EQ(rows[i]["duplicate_of"], first) << i;
          EXPECT_EQ(rows[i]["file"], "") << i;
          EXPECT_TRUE(rows[i]["mbox_index"].is_null()) << i;
          EXPECT_TRUE(rows[i]["reason"].is_null()) << i;
          EXPECT_NE(o.out.find("(duplicate of " + first + ")"),
                    std::string::npos)
              << o.out;
        } else {
          EXPECT_TRUE(rows[i]["duplicate_of"].is_null()) << i;
          kept.push_back(rows[i]["sha256"]);
        }
      }
      // What is on disk: the kept messages, once each.
      std::vector<std::string> onDisk;
      if (std::string(format) == "eml") {
        std::vector<std::string> files;
        for (const auto &entry : fs::recursive_directory_iterator(out))
          files.push_back(fs::relative(entry.path(), out).generic_string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, c.files);
        for (const nlohmann::json &row : rows)
          if (row["file"] != "")
            onDisk.push_back(zt::Sha256Hex(zt::ReadFile(row["file"])));
      } else {
        std::set<std::string> mboxes;
        for (const auto &entry : fs::recursive_directory_iterator(out))
          if (entry.is_regular_file())
            mboxes.insert(entry.path().string());
        EXPECT_EQ(mboxes.size(), 1u) << "an mbox left empty is removed";
        for (const std::string &mbox : mboxes)
          for (const auto &message : ReadMbox(mbox))
            onDisk.push_back(zt::Sha256Hex(message.bytes));
      }
      EXPECT_EQ(onDisk, kept);
    }
  }
}

// A dry run lists every message with the same rows a run gives, duplicates
// included, and leaves nothing but the manifest.
TEST(DryRun, ListsWhatARunWouldWriteAndWritesNothing) {
  zt::TempDir dir;
  const HeldAndDeleted folder;
  const std::string store = dir / "store";
  fs::create_directory(store);
  zt::WriteFile(store + "/Inbox.dbx", folder.bytes);
  // The same message again, and one cut by the end of the file.
  std::string mbx = zt::MbxFolder({folder.gone});
  zt::PutMbxRecord(mbx, mbx.size(), 0x1000, 0xFF0, "Subject: Cut\r\n\r\nab");
  zt::WriteFile(store + "/Old.mbx", mbx);

  for (const char *format : {"eml", "mbox"}) {
    SCOPED_TRACE(format);
    const std::string dry = dir / "dry.jsonl", real = dir / "real.jsonl";
    Output o =
        RunZervo(dir, {"recover", store, "-o", dir / "out", "--format", format,
                       "--dedup", "--dry-run", "--manifest", dry});
    EXPECT_EQ(o.status, 5) << o.err; // the record cut by the end of the file
    EXPECT_FALSE(zt::FileExists(dir / "out"));
    EXPECT_EQ(zt::ListFolder(dir.path()),
              (std::vector<std::string>{"dry.jsonl", "store"}));
    EXPECT_NE(o.out.find("4 messages found (dry run: nothing written)\n"),
              std::string::npos)
        << o.out;
    EXPECT_NE(o.out.find("1 duplicate skipped\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("not written"), std::string::npos) << o.out;

    o = RunZervo(dir, {"recover", store, "-o", dir / "real", "--format", format,
                       "--dedup", "--manifest", real});
    EXPECT_EQ(o.status, 5) << o.err;
    const Rows dryRows = JsonLines(zt::ReadFile(dry)),
               realRows = JsonLines(zt::ReadFile(real));
    ASSERT_EQ(dryRows.size(), 4u);
    ASSERT_EQ(realRows.size(), dryRows.size());
    for (size_t i = 0; i < dryRows.size(); ++i) {
      SCOPED_TRACE(dryRows[i].dump());
      for (const char *key :
           {"source", "scan", "number", "offset", "size", "sha256", "cut",
            "subject", "from", "date", "reason"})
        EXPECT_EQ(dryRows[i][key], realRows[i][key]) << key;
      EXPECT_EQ(dryRows[i]["file"], "");
      EXPECT_TRUE(dryRows[i]["mbox_index"].is_null());
      EXPECT_EQ(dryRows[i]["duplicate_of"].is_null(),
                realRows[i]["duplicate_of"].is_null());
    }
    EXPECT_EQ(dryRows[3]["cut"], true);
    fs::remove_all(dir / "real");
    fs::remove(dry);
    fs::remove(real);
  }
}

} // namespace

namespace {

// The real folder of 28 messages as one mbox: every message reads back as
// its .eml file of a plain run holds it, and the manifest's digests are
// those of the files.
TEST(StoreFolder, RealFolderAsMboxHoldsWhatItsFilesHold) {
  const std::string source =
      std::string(ZERVO_SAMPLES_DIR) + "/iped/test_OutlookDBX.dbx";
  if (!fs::exists(source))
    GTEST_SKIP() << "no samples folder beside the project";
  if (!zervo::platform::FaultSeamAvailable()) // the Linux build
    GTEST_SKIP() << "the samples' path is a Linux path the Windows program "
                    "is not handed whole here";
  zt::TempDir dir;
  const std::string manifest = dir / "rows.jsonl";
  ASSERT_EQ(RunZervo(dir, {"recover", source, "-o", dir / "mbox", "--format",
                           "mbox", "--manifest", manifest})
                .status,
            0);
  ASSERT_EQ(RunZervo(dir, {"recover", source, "-o", dir / "eml"}).status, 0);

  std::multiset<std::string> files, digests;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir / "eml"))
    if (entry.is_regular_file()) {
      files.insert(AsReadBack(zt::ReadFile(entry.path().string())));
      digests.insert(zt::Sha256Hex(zt::ReadFile(entry.path().string())));
    }
  std::multiset<std::string> read;
  for (const auto &message : ReadMbox(dir / "mbox/test_OutlookDBX.mbox"))
    read.insert(message.bytes);
  std::multiset<std::string> listed;
  for (const nlohmann::json &row : JsonLines(zt::ReadFile(manifest)))
    listed.insert(row["sha256"].get<std::string>());
  EXPECT_EQ(files.size(), 28u);
  EXPECT_TRUE(read == files);
  EXPECT_TRUE(listed == digests);
}

} // namespace
