// The command-line host as a person runs it: a subprocess with its exit
// status, its output folder, its rows, its JSON events and Ctrl-C.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/win32.h"
#include "support/FolderBuilder.h"
#include "support/Processes.h"
#include "support/TestSupport.h"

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
  EXPECT_EQ(lines[0], "{\"event\":\"scan\",\"layout\":\"mbx\"}");
  EXPECT_EQ(lines[1], "{\"event\":\"progress\",\"percent\":0}");
  EXPECT_EQ(lines[3], "{\"event\":\"column_count\",\"value\":2}");
  EXPECT_NE(o.out.find("{\"event\":\"log\",\"text\":\"Message subject: A\"}"),
            std::string::npos);
  EXPECT_EQ(lines[lines.size() - 2],
            "{\"event\":\"progress\",\"percent\":100}");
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
  EXPECT_EQ(o.status, 0) << o.err;
  const std::vector<std::string> files = zt::ListFolder(dir / "out");
  EXPECT_EQ(files,
            (std::vector<std::string>{"One.eml", "Three.eml", "Two.eml"}));
  for (const std::string &name : files) {
    // Each runs to the end of the source: the rest of it, no zeros added.
    const std::string text = zt::ReadFile(dir / "out" + "/" + name);
    EXPECT_EQ(bytes.substr(bytes.size() - text.size()), text) << name;
  }
  EXPECT_NE(o.out.find("  One  (cut)\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("3 messages recovered"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("3 of them run past the end of the source"),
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
  const fs::path folder = fs::path(dir / "out") / "test_OutlookDBX";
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

} // namespace
