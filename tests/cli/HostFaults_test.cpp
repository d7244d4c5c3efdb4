// The host when the machine works against it: an output folder it may not
// write into, a file system that fills up, a temporary folder that is not
// there, and Ctrl-C or SIGTERM in the middle of a message of 4 GiB, with
// what its manifest and mbox then hold. Each
// case runs the program itself and checks its exit status, its summary and
// what it left on disk. They need Linux (another user, a mount, signals,
// /proc, sparse files): elsewhere they skip.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/win32.h"
#include "support/FolderBuilder.h"
#include "support/Processes.h"
#include "support/Sha256.h"
#include "support/TestSupport.h"
#include "write/Mboxrd.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The Linux build is the one with the fault seams; the cases below use
// other Linux-only means, but the same build.
bool OnLinux() { return zervo::platform::FaultSeamAvailable(); }
constexpr const char *kNotLinux =
    "needs Linux: other users, mounts, signals and sparse files";

std::string ZervoPath() {
  return fs::absolute(fs::path(ZERVO_CLI_PATH)).string();
}

std::string Quoted(const std::string &text) { return "'" + text + "'"; }

// Runs a shell command line; true when it exits 0.
bool Shell(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Whether this process runs as root (its effective user id is 0).
bool RunningAsRoot() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Uid:", 0) == 0) {
      std::istringstream ids(line.substr(4));
      long real = -1, effective = -1;
      ids >> real >> effective;
      return effective == 0;
    }
  return false;
}

struct Output {
  int status;
  std::string out;
  std::string err;
};

// Runs zervo with `args`, behind `prefix` (a program that runs it, such as
// env or setpriv, with its own arguments), its output kept in `dir`.
Output RunZervo(const zt::TempDir &dir, const std::vector<std::string> &args,
                std::vector<std::string> prefix = {}) {
  prefix.push_back(ZervoPath());
  prefix.insert(prefix.end(), args.begin(), args.end());
  const std::string out = dir / "stdout.txt", err = dir / "stderr.txt";
  const uint64_t process =
      zt::StartProgram(prefix, nullptr, out.c_str(), err.c_str());
  EXPECT_NE(process, 0u) << "cannot start " << prefix[0];
  const int status = process ? zt::WaitProgram(process) : -1;
  Output o{status, zt::ReadFile(out), zt::ReadFile(err)};
  fs::remove(out);
  fs::remove(err);
  return o;
}

// ---------------------------------------------------------------------------
// An output folder the host may not write into. As root every folder is
// writable, so a root test runs the host as the user "nobody".

constexpr const char *kNobody = "65534";

std::vector<std::string> AsNobody() {
  return {"/usr/bin/setpriv", std::string("--reuid=") + kNobody,
          std::string("--regid=") + kNobody, "--clear-groups"};
}

TEST(HostFaults, AnOutputFolderThatCannotBeWrittenIsReported) {
  if (!OnLinux())
    GTEST_SKIP() << kNotLinux;
  zt::TempDir dir;
  const bool root = RunningAsRoot();
  const std::vector<std::string> runner =
      root ? AsNobody() : std::vector<std::string>();
  // The folders and the source must be open to the user the host runs as.
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string source = dir / "f.mbx";
  zt::WriteFile(source, zt::MbxFolder({zt::MailText("First", 300),
                                       zt::MailText("Second", 500)}));
  fs::permissions(source, fs::perms(0644));
  if (RunZervo(dir, {"--help"}, runner).status != 0)
    GTEST_SKIP() << (root ? "setpriv cannot run zervo as user " +
                                std::string(kNobody)
                          : std::string("zervo does not run"));

  // Row by row: the folder's mode (it belongs to the user the host runs
  // as), the exit status, what the output says.
  struct Case {
    const char *what;
    unsigned mode;
    int status;
    const char *said;
  } cases[] = {
      // It can be listed but nothing can be made in it: every message is
      // found and none written.
      {"read-only folder", 0500, 3,
       "2 messages could not be written: "
       "Permission denied\n"},
      // It cannot even be opened: the output folder is unusable.
      {"closed folder", 0000, 2, "Permission denied"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir / (std::string("out-") + c.what);
    fs::create_directory(out);
    if (root) {
      ASSERT_TRUE(Shell("chown " + std::string(kNobody) + ":" + kNobody + " " +
                        Quoted(out)));
    }
    fs::permissions(out, fs::perms(c.mode));
    const Output o = RunZervo(dir, {"recover", source, "-o", out}, runner);
    fs::permissions(out, fs::perms(0755)); // so that it can be listed
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    EXPECT_NE((o.out + o.err).find(c.said), std::string::npos)
        << o.out << o.err;
    EXPECT_TRUE(zt::ListFolder(out).empty());
  }
}

// ---------------------------------------------------------------------------
// A file system that fills up: a tmpfs of 64 KiB holds three messages of
// 20 KiB, not six.

// A tmpfs mounted on a folder for the life of the object.
class SmallMount {
public:
  SmallMount(const std::string &folder, const char *size) : m_folder(folder) {
    fs::create_directory(folder);
    m_mounted = Shell("mount -t tmpfs -o size=" + std::string(size) +
                      " tmpfs " + Quoted(folder));
  }
  ~SmallMount() {
    if (m_mounted)
      Shell("umount " + Quoted(m_folder));
  }
  bool Mounted() const { return m_mounted; }

private:
  std::string m_folder;
  bool m_mounted = false;
};

TEST(HostFaults, AFullFileSystemLeavesOnlyCompleteFiles) {
  if (!OnLinux())
    GTEST_SKIP() << kNotLinux;
  zt::TempDir dir;
  const std::string out = dir / "out";
  SmallMount mount(out, "64k");
  if (!mount.Mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here (mounting needs root)";

  std::vector<std::string> messages;
  for (int k = 1; k <= 6; ++k)
    messages.push_back(
        zt::MailText("Message " + std::to_string(k), 20000, char('a' + k)));
  const std::string source = dir / "f.mbx";
  zt::WriteFile(source, zt::MbxFolder(messages));

  const Output o = RunZervo(dir, {"recover", source, "-o", out});
  EXPECT_EQ(o.status, 3) << o.out << o.err;
  // Every file left is its message whole; the rest are counted as not
  // written, with the reason.
  const std::vector<std::string> files = zt::ListFolder(out);
  for (const std::string &name : files) {
    const std::string text = zt::ReadFile(out + "/" + name);
    const auto message = std::find(messages.begin(), messages.end(), text);
    EXPECT_NE(message, messages.end())
        << name << " is not a whole message: " << text.size() << " bytes";
    if (message != messages.end()) {
      EXPECT_EQ(name, "Message " +
                          std::to_string(message - messages.begin() + 1) +
                          ".eml");
    }
  }
  EXPECT_GE(files.size(), 1u);
  EXPECT_LT(files.size(), messages.size());
  const size_t lost = messages.size() - files.size();
  EXPECT_NE(o.out.find(std::to_string(files.size()) +
                       (files.size() == 1 ? " message" : " messages") +
                       " recovered into"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find(std::to_string(lost) +
                       (lost == 1 ? " message" : " messages") +
                       " could not be written: No space left on device\n"),
            std::string::npos)
      << o.out;
}

// A manifest that fills its disk ends after its last whole row, as an
// mbox is cut back to its last whole message.
TEST(HostFaults, AManifestOnAFullDiskEndsWithAWholeRow) {
  if (!OnLinux())
    GTEST_SKIP() << kNotLinux;
  zt::TempDir dir;
  const std::string small = dir / "small";
  SmallMount mount(small, "4k");
  if (!mount.Mounted())
    GTEST_SKIP() << "cannot mount a tmpfs here (mounting needs root)";
  std::vector<std::string> messages;
  for (int k = 1; k <= 100; ++k)
    messages.push_back(zt::MailText("Message " + std::to_string(k), 100));
  const std::string source = dir / "f.mbx";
  zt::WriteFile(source, zt::MbxFolder(messages));

  for (const char *name : {"rows.csv", "rows.jsonl"}) {
    SCOPED_TRACE(name);
    const std::string manifest = small + "/" + name;
    const Output o = RunZervo(
        dir, {"recover", source, "-o", dir / name, "--manifest", manifest});
    EXPECT_EQ(o.status, 3) << o.out << o.err;
    EXPECT_NE(o.err.find("could not be written whole"), std::string::npos)
        << o.err;
    const std::string text = zt::ReadFile(manifest);
    ASSERT_GT(text.size(), 0u);
    EXPECT_EQ(text.back(), '\n') << "a row half written";
    fs::remove(manifest);
  }
}

// ---------------------------------------------------------------------------
// The host writes its files itself: it needs no temporary folder.

std::string TwoMessageDbx() {
  zt::DbxBuilder folder(0x2000, '\x33');
  folder.Message({0x100}, "Subject: Hello\r\n\r\nbody one");
  folder.Message({0x900, 0x1200}, zt::MailText("Re: report", 900));
  return folder.bytes;
}

TEST(HostFaults, AMissingTemporaryFolderIsNoHindrance) {
  if (!OnLinux())
    GTEST_SKIP() << kNotLinux;
  using Files = std::vector<std::pair<std::string, std::string>>;
  const std::string report = zt::MailText("Re: report", 900);
  struct Case {
    const char *source;
    std::string bytes;
    std::string folder; // where the messages go, under DIR
    Files files;        // by name, with their bytes
  } cases[] = {
      {"f.mbx",
       zt::MbxFolder({"Subject: A\r\n\r\nx"}),
       "",
       {{"A.eml", "Subject: A\r\n\r\nx"}}},
      {"f.dbx",
       TwoMessageDbx(),
       "deleted",
       {{"Hello.eml", "Subject: Hello\r\n\r\nbody one"},
        {"Re_ report.eml", report}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.source);
    zt::TempDir dir;
    const std::string source = dir / c.source, out = dir / "out";
    zt::WriteFile(source, c.bytes);
    const Output o = RunZervo(dir, {"recover", source, "-o", out},
                              {"/usr/bin/env", "TMPDIR=/no/such/folder"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    const fs::path folder = fs::path(out) / c.folder;
    Files files;
    for (const std::string &name : zt::ListFolder(folder.string()))
      files.emplace_back(name, zt::ReadFile((folder / name).string()));
    EXPECT_EQ(files, c.files);
  }
}

// ---------------------------------------------------------------------------
// A signal while a message of 4 GiB is being written: the program ends
// within seconds and leaves nothing of that message behind.

// A program started in the background whose end is awaited for a bounded
// time; one still running when the object goes is killed.
class Background {
public:
  Background(const std::vector<std::string> &args, const std::string &out,
             const std::string &err)
      : m_process(zt::StartProgram(args, nullptr, out.c_str(), err.c_str())) {
    if (m_process != 0)
      m_status = std::async(std::launch::async, zt::WaitProgram, m_process);
  }
  ~Background() {
    if (m_status.valid()) {
      Kill();
      m_status.wait();
    }
  }

  uint64_t Process() const { return m_process; }
  bool Running() const {
    return m_status.valid() &&
           m_status.wait_for(0s) != std::future_status::ready;
  }
  bool Signal(const char *name) const {
    return Shell("kill -" + std::string(name) + " " +
                 std::to_string(m_process));
  }
  // The exit status (-1 for a program ended by a signal), or nothing when
  // it has not ended within `bound` (it is killed then).
  std::optional<int> WaitAtMost(std::chrono::seconds bound) {
    if (!m_status.valid())
      return std::nullopt;
    if (m_status.wait_for(bound) != std::future_status::ready) {
      Kill();
      m_status.wait();
      m_status.get();
      return std::nullopt;
    }
    return m_status.get();
  }

private:
  void Kill() const { Signal("KILL"); }

  uint64_t m_process;
  std::future<int> m_status;
};

// An MBX source of 5 GiB (sparse) whose one record declares 0xFFFFFF00
// bytes of data, the subject line at its start and zeros after it.
void WriteBigSource(const std::string &path) {
  std::string bytes(0x3C, '\0');
  zt::PutMbxRecord(bytes, bytes.size(), 0xFFFFFF10u, 0xFFFFFF00u,
                   "Subject: Big\r\n\r\n");
  zt::WriteFile(path, bytes);
  fs::resize_file(path, 5ull << 30);
}

TEST(HostFaults, ASignalInsideALargeMessageRemovesIt) {
  if (!OnLinux() || !zt::CanInterruptPrograms())
    GTEST_SKIP() << kNotLinux;
  // SIGTERM ends the run as Ctrl-C does: the summary, or the JSON stream's
  // done event as its last whole line.
  struct Case {
    const char *signal;
    int status;
    bool json;
  } cases[] = {
      {"INT", 130, false},
      {"TERM", 143, false},
      {"TERM", 143, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.signal) + (c.json ? ", --json" : ""));
    zt::TempDir dir;
    const std::string source = dir / "big.mbx", out = dir / "out",
                      tmp = dir / "tmp";
    WriteBigSource(source);
    fs::create_directory(tmp);
    std::vector<std::string> args = {"/usr/bin/env",
                                     "TMPDIR=" + tmp,
                                     ZervoPath(),
                                     "recover",
                                     source,
                                     "-o",
                                     out};
    if (c.json)
      args.push_back("--json");
    Background zervo(args, dir / "stdout.txt", dir / "stderr.txt");
    ASSERT_NE(zervo.Process(), 0u);

    // Wait for the message's file, then signal.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (zt::ListFolder(out).empty() && zervo.Running() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(2ms);
    ASSERT_EQ(zt::ListFolder(out), (std::vector<std::string>{"Big.eml"}))
        << zt::ReadFile(dir / "stderr.txt");
    if (std::string(c.signal) == "INT")
      EXPECT_TRUE(zt::InterruptProgram(zervo.Process()));
    else
      EXPECT_TRUE(zervo.Signal(c.signal));

    const std::optional<int> status = zervo.WaitAtMost(10s);
    ASSERT_TRUE(status.has_value()) << "still running 10 s after the signal";
    EXPECT_EQ(*status, c.status);
    EXPECT_TRUE(zt::ListFolder(out).empty()) << "the cut message is kept";
    EXPECT_TRUE(zt::ListFolder(tmp).empty());
    const std::string printed = zt::ReadFile(dir / "stdout.txt");
    if (c.json) {
      ASSERT_FALSE(printed.empty());
      ASSERT_EQ(printed.back(), '\n');
      const size_t last = printed.rfind('\n', printed.size() - 2);
      const nlohmann::json done = nlohmann::json::parse(
          printed.substr(last == std::string::npos ? 0 : last + 1));
      EXPECT_EQ(done["event"], "done");
      EXPECT_EQ(done["status"], c.status);
      EXPECT_EQ(done["interrupted"], true);
    } else {
      EXPECT_NE(printed.find("Big  (interrupted: not kept)\n"),
                std::string::npos)
          << printed;
      EXPECT_NE(printed.find("0 messages recovered into"), std::string::npos)
          << printed;
      EXPECT_NE(printed.find("Interrupted"), std::string::npos) << printed;
    }
  }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// A run with a manifest ended inside a large message: the manifest lists
// exactly the messages kept on disk, and an mbox holds exactly those, the
// unfinished one cut off again.

// The total size of the files in `folder`.
uintmax_t BytesIn(const std::string &folder) {
  uintmax_t total = 0;
  std::error_code ec;
  for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec))
    total += entry.file_size(ec);
  return total;
}

TEST(HostFaults, AManifestOfAnInterruptedRunListsWhatIsOnDisk) {
  if (!OnLinux() || !zt::CanInterruptPrograms())
    GTEST_SKIP() << kNotLinux;
  // Two messages that end with a line end, so that an mbox gives them back
  // unchanged.
  const std::vector<std::string> small = {
      zt::MailText("One", 300), "Subject: Two\n\nFrom me\n>From you\n"};
  struct Case {
    const char *format;
    const char *signal;
    std::vector<std::string> files;
  } cases[] = {
      {"eml", "INT", {"One.eml", "Two.eml"}},
      {"mbox", "INT", {"big.mbox"}},
      {"mbox", "TERM", {"big.mbox"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.format) + ", SIG" + c.signal);
    zt::TempDir dir;
    const std::string source = dir / "big.mbx", out = dir / "out",
                      manifest = dir / "rows.jsonl";
    // The two, then a record that declares 0xFFFFFF00 bytes of zeros.
    std::string bytes = zt::MbxFolder(small);
    zt::PutMbxRecord(bytes, bytes.size(), 0xFFFFFF10u, 0xFFFFFF00u,
                     "Subject: Big\r\n\r\n");
    zt::WriteFile(source, bytes);
    fs::resize_file(source, 5ull << 30);
    Background zervo({ZervoPath(), "recover", source, "-o", out, "--format",
                      c.format, "--manifest", manifest},
                     dir / "stdout.txt", dir / "stderr.txt");
    ASSERT_NE(zervo.Process(), 0u);

    // Signal once the large message is being written.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (BytesIn(out) < (1u << 20) && zervo.Running() &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(2ms);
    ASSERT_GE(BytesIn(out), 1u << 20) << zt::ReadFile(dir / "stderr.txt");
    if (std::string(c.signal) == "INT")
      EXPECT_TRUE(zt::InterruptProgram(zervo.Process()));
    else
      EXPECT_TRUE(zervo.Signal(c.signal));
    ASSERT_TRUE(zervo.WaitAtMost(10s).has_value());

    std::vector<nlohmann::json> rows;
    {
      std::ifstream lines(manifest);
      for (std::string line; std::getline(lines, line);)
        rows.push_back(nlohmann::json::parse(line));
    }
    // The large message has its row, as interrupted, either way.
    ASSERT_EQ(rows.size(), 3u);
    std::set<std::string> listed;
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(rows[i]["sha256"], zt::Sha256Hex(small[i])) << i;
      listed.insert(
          fs::path(rows[i]["file"].get<std::string>()).filename().string());
    }
    if (rows.size() == 3) {
      EXPECT_EQ(rows[2]["file"], "");
      EXPECT_EQ(rows[2]["reason"], "interrupted");
    }
    EXPECT_EQ(listed, std::set<std::string>(c.files.begin(), c.files.end()));
    EXPECT_EQ(zt::ListFolder(out), c.files);
    // What the files hold: the two messages whole, nothing of the third.
    std::vector<std::string> kept;
    if (std::string(c.format) == "eml") {
      for (size_t i = 0; i < 2; ++i)
        kept.push_back(zt::ReadFile(rows[i]["file"].get<std::string>()));
    } else {
      const std::string mbox = zt::ReadFile(out + "/big.mbox");
      zervo::write::MboxrdReader reader(mbox);
      zervo::write::MboxMessage message;
      while (reader.Next(message))
        kept.push_back(message.bytes);
      EXPECT_EQ(rows[1]["mbox_index"], 2);
    }
    EXPECT_EQ(kept, small);
  }
}

} // namespace

namespace {

// ---------------------------------------------------------------------------
// What is not a folder file: a store's entries that cannot be one are
// skipped, each with its reason, and the rest recovered; a source that
// would be waited on rather than read is refused before it is opened.

TEST(HostFaults, EntriesOfAStoreThatAreNoFolderFilesAreSkipped) {
  if (!OnLinux())
    GTEST_SKIP() << kNotLinux;
  zt::TempDir dir;
  const std::string store = dir / "store";
  fs::create_directory(store);
  zt::WriteFile(store + "/good.mbx", zt::MbxFolder({"Subject: A\r\n\r\nx"}));
  fs::create_directory(store + "/x.dbx");
  ASSERT_TRUE(Shell("mkfifo " + Quoted(store + "/y.mbx")));
  fs::create_symlink("z.dbx", store + "/z.dbx");             // a loop
  fs::create_symlink(dir / "nowhere.dbx", store + "/w.dbx"); // dangling
  const std::vector<std::pair<const char *, const char *>> skipped = {
      {"w.dbx", "it is a link to nothing"},
      {"x.dbx", "it is a folder"},
      {"y.mbx", "it is a named pipe (FIFO), not a file or a disk"},
      {"z.dbx", "Too many levels of symbolic links"},
  };

  Output o = RunZervo(dir, {"recover", store, "-o", dir / "out"});
  EXPECT_EQ(o.status, 0) << o.out << o.err;
  EXPECT_EQ(zt::ListFolder(dir / "out" + "/good"),
            (std::vector<std::string>{"A.eml"}));
  for (const auto &[name, why] : skipped)
    EXPECT_NE(o.err.find(store + "/" + name + ": skipped: " + why),
              std::string::npos)
        << o.err;
  EXPECT_NE(o.out.find("1 message recovered from 1 of 1 folder files"),
            std::string::npos)
      << o.out;

  // JSON: an event per entry skipped, and `done` in every run that starts,
  // also one that cannot create its manifest.
  for (const char *manifest : {"", "/no/such/folder/rows.csv"}) {
    std::vector<std::string> args = {"recover", store, "-o", dir / "json",
                                     "--json"};
    if (*manifest)
      args.insert(args.end(), {"--manifest", manifest});
    o = RunZervo(dir, args);
    EXPECT_EQ(o.status, *manifest ? 2 : 0) << o.err;
    size_t events = 0;
    nlohmann::json done;
    std::istringstream lines(o.out);
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event["event"] == "skipped")
        ++events;
      if (event["event"] == "done")
        done = event;
    }
    EXPECT_EQ(events, skipped.size());
    ASSERT_TRUE(done.is_object()) << manifest << "\n" << o.out;
    EXPECT_EQ(done["skipped"], skipped.size());
    EXPECT_EQ(done["status"], o.status);
  }
}

TEST(HostFaults, APipeIsRefusedBeforeItIsOpened) {
  if (!OnLinux())
    GTEST_SKIP() << kNotLinux;
  zt::TempDir dir;
  const std::string fifo = dir / "f.dbx";
  ASSERT_TRUE(Shell("mkfifo " + Quoted(fifo)));
  for (const std::string &source : {fifo, std::string("/dev/null")}) {
    Background zervo({ZervoPath(), "recover", source, "-o", dir / "out"},
                     dir / "stdout.txt", dir / "stderr.txt");
    const std::optional<int> status = zervo.WaitAtMost(10s);
    ASSERT_TRUE(status.has_value()) << source << " was waited on";
    EXPECT_EQ(*status, 2);
    EXPECT_NE(zt::ReadFile(dir / "stderr.txt").find("cannot read the source"),
              std::string::npos)
        << zt::ReadFile(dir / "stderr.txt");
    EXPECT_FALSE(zt::FileExists(dir / "out"));

    // Under --json the reason is in the stream, in the source's event.
    Background json(
        {ZervoPath(), "recover", source, "-o", dir / "out", "--json"},
        dir / "stdout.txt", dir / "stderr.txt");
    ASSERT_TRUE(json.WaitAtMost(10s).has_value()) << source;
    std::vector<nlohmann::json> events;
    std::istringstream lines(zt::ReadFile(dir / "stdout.txt"));
    for (std::string line; std::getline(lines, line);)
      events.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(events.size(), 2u) << zt::ReadFile(dir / "stdout.txt");
    EXPECT_EQ(events[0]["event"], "source");
    EXPECT_EQ(events[0]["source"], source);
    EXPECT_EQ(events[0]["opened"], false);
    EXPECT_NE(events[0]["errors"][0].get<std::string>().find(
                  "cannot read the source: it is a "),
              std::string::npos);
    EXPECT_EQ(events[1]["event"], "done");
  }
}

} // namespace
