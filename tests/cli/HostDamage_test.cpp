// Damage families through the host (in this process), over folders built
// here and the real sample folders beside the project when they are there:
// prefixes, bytes lost and gained at the front, unreadable sectors, zeroed
// sectors, random damage (the folder's index damaged with the rest). After
// every run the host's promises must hold whatever the source holds: exit
// status 0 with messages all whole, 5 with some cut short, damaged or
// fragments, 1 with nothing (4 when the output limit held some back); the
// summary counts what is on disk, messages and fragments apart; every file
// inside DIR, none a link, none longer than the source, all of them together no
// more than twice its size; nothing beside the source; nothing left in the
// temporary folder. And what the files hold must be what they are said to be,
// held against a run over the undamaged source: every message not marked cut or
// damaged is byte for byte one of its messages, and what a message marked so or
// a fragment holds, but for its NUL bytes, lies in one of them (not for random
// damage, which changes bytes that no rule can tell from a message's own).
//
// Each family runs a few cases per source. ZERVO_DAMAGE_SECONDS=N runs each
// family for N seconds, shared among the sources, with cases drawn without
// end (scripts/damage-runs runs them so under the sanitizers);
// ZERVO_DAMAGE_SEED picks the random cases.
#include <gtest/gtest.h>

#include <atomic>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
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

struct Source {
  std::string name; // for messages, and its extension picks the scans
  std::string bytes;
};

// A DBX folder with messages of both block layouts, and an MBX folder.
std::vector<Source> BuiltSources() {
  zt::LiveBuilder live(0x2400, '\x5A');
  live.Message({0x100, 0x900}, zt::MailText("Held", 700));
  zt::DbxBuilder dbx;
  dbx.bytes = live.bytes;
  dbx.Message({0x1400, 0x1C00, 0x1800}, zt::MailText("Deleted", 1300));
  dbx.Message({0x2000}, zt::MailText("Short", 300));
  const std::string mbx =
      zt::MbxFolder({zt::MailText("One", 400), zt::MailText("Two", 2000),
                     zt::MailText("Three", 90)});
  return {{"built.dbx", dbx.bytes}, {"built.mbx", mbx}};
}

// Crafted folder files the index fuzz target starts from: the shapes that
// would make the index reader keep more than the file holds.
std::vector<Source> CraftedSources() {
  std::vector<Source> sources;
  for (const char *name :
       {"listed-again", "overlapping", "count-too-high", "deep-list"}) {
    const std::string path =
        std::string(ZERVO_SOURCE_DIR) + "/fuzz/corpus/index/" + name;
    if (fs::exists(path))
      sources.push_back({std::string(name) + ".dbx", zt::ReadFile(path)});
  }
  return sources;
}

// The sample folders beside the project, when they are there.
std::vector<Source> SampleSources() {
  std::vector<Source> sources;
  const fs::path samples = ZERVO_SAMPLES_DIR;
  std::error_code ec;
  if (!fs::is_directory(samples, ec))
    return sources;
  for (const auto &entry : fs::recursive_directory_iterator(samples, ec)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".dbx" || ext == ".mbx"))
      sources.push_back({entry.path().parent_path().filename().string() + "-" +
                             entry.path().filename().string(),
                         zt::ReadFile(entry.path().string())});
  }
  std::sort(sources.begin(), sources.end(),
            [](const Source &a, const Source &b) { return a.name < b.name; });
  return sources;
}

double SecondsPerFamily() {
  const char *text = std::getenv("ZERVO_DAMAGE_SECONDS");
  return text != nullptr ? std::atof(text) : 0;
}

unsigned Seed() {
  const char *text = std::getenv("ZERVO_DAMAGE_SEED");
  return text != nullptr ? unsigned(std::strtoul(text, nullptr, 10)) : 2026u;
}

// One damaged copy of a source: its bytes, and what to do to the file
// before the run (make sectors unreadable).
struct Case {
  std::string bytes;
  std::string what;
  std::function<void(const std::string &path)> prepare;
  // Its files are held against the undamaged source's messages.
  bool checkBytes = true;
};

// Whether every piece of `bytes` between NUL bytes lies in `whole`: what a
// message cut short, damaged inside or a fragment holds is a piece of the
// message it was.
bool PiecesLieIn(const std::string &bytes, const std::string &whole) {
  size_t from = 0;
  while (from < bytes.size()) {
    size_t end = bytes.find('\0', from);
    if (end == std::string::npos)
      end = bytes.size();
    if (end > from &&
        whole.find(bytes.data() + from, 0, end - from) == std::string::npos)
      return false;
    from = end + 1;
  }
  return true;
}

// Makes the next case of a family for `source`, the n-th one.
using Family =
    std::function<Case(const Source &source, size_t n, std::mt19937 &rng)>;

class HostDamage : public testing::Test {
protected:
  void SetUp() override { fs::create_directory(m_dir / "tmp"); }
  void TearDown() override { zervo::platform::ClearInjectedFaults(); }

  // Runs `family` over every source: a few cases each, or for its share of
  // ZERVO_DAMAGE_SECONDS.
  void RunFamily(const Family &family) {
    std::vector<Source> sources = BuiltSources();
    for (Source &s : CraftedSources())
      sources.push_back(std::move(s));
    for (Source &s : SampleSources())
      sources.push_back(std::move(s));
    const double seconds = SecondsPerFamily();
    const double share = seconds / double(sources.size());
    std::mt19937 rng(Seed());
    size_t runs = 0;
    for (const Source &source : sources) {
      const auto start = std::chrono::steady_clock::now();
      for (size_t n = 0;; ++n) {
        if (seconds > 0 ? std::chrono::duration<double>(
                              std::chrono::steady_clock::now() - start)
                                  .count() >= share
                        : n >= 4)
          break;
        RunCase(source, family(source, n, rng));
        ++runs;
        if (HasFatalFailure())
          return;
      }
    }
    if (seconds > 0)
      std::printf("%zu runs over %zu sources: %zu messages whole, %zu cut "
                  "short, %zu damaged, %zu fragments%s; %zu fragments name "
                  "the piece they likely continue, %zu of them a piece of "
                  "another message\n",
                  runs, sources.size(), m_total[0], m_total[1], m_total[2],
                  m_total[3],
                  m_checked ? ", each held against the undamaged source" : "",
                  m_links, m_wrongLinks);
  }

private:
  // What a run over the undamaged `source` writes, every file's bytes, with
  // the scans a case gets.
  const std::vector<std::string> &Undamaged(const Source &source, bool all) {
    std::vector<std::string> &kept =
        m_undamaged[source.name + (all ? "*" : "")];
    if (!kept.empty())
      return kept;
    const std::string ext = fs::path(source.name).extension().string();
    const std::string path = m_dir / ("intact" + ext);
    zt::WriteFile(path, source.bytes);
    zervo::write::MemoryMessages messages;
    HostOptions options;
    options.sources = {path};
    options.inMemory = &messages;
    options.json = true;
    if (all)
      options.scans = HostOptions::Scans::All;
    std::ostringstream said, complaints;
    recovery::RunHost(options, said, complaints, kNoCancel);
    fs::remove(path);
    for (zervo::write::MemoryMessage &m : messages)
      kept.push_back(std::move(m.bytes));
    if (kept.empty())
      kept.emplace_back(); // none: an empty message stands for them
    return kept;
  }

  void RunCase(const Source &source, const Case &c) {
    SCOPED_TRACE(source.name + ": " + c.what);
    const std::string ext = fs::path(source.name).extension().string();
    const std::string path = m_dir / ("source" + ext);
    const std::string out = m_dir / "out";
    // Every third case as a disk image: every scan over the same bytes.
    const bool all = m_cases++ % 3 == 2;
    m_checked = c.checkBytes;
    static const std::vector<std::string> kUnchecked;
    const std::vector<std::string> &undamaged =
        c.checkBytes ? Undamaged(source, all) : kUnchecked;
    zt::WriteFile(path, c.bytes);
    if (c.prepare)
      c.prepare(path);

    HostOptions options;
    options.sources = {path};
    options.outputFolder = out;
    options.json = true;
    if (all)
      options.scans = HostOptions::Scans::All;
    std::ostringstream said, complaints;
    const int status = recovery::RunHost(options, said, complaints, kNoCancel);
    zervo::platform::ClearInjectedFaults();

    nlohmann::json done, index;
    size_t missing = 0;
    std::vector<nlohmann::json> messages;
    std::istringstream lines(said.str());
    for (std::string line; std::getline(lines, line);) {
      nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      ASSERT_FALSE(event.is_discarded()) << line;
      if (event.value("event", "") == "done")
        done = event;
      else if (event.value("event", "") == "index")
        index = event;
      else if (event.value("event", "") == "missing")
        ++missing;
      else if (event.value("event", "") == "message")
        messages.push_back(event);
    }
    ASSERT_FALSE(done.is_null()) << said.str() << complaints.str();
    // The folder's index, however damaged, adds up: what it lists was found
    // whole, cut short, damaged inside, not at all, or could not be read
    // from it, each as its message's row says, and a 'missing' row names
    // each entry read that was not found.
    if (!index.is_null()) {
      const size_t listed = index["listed"], notFound = index["not_found"];
      EXPECT_EQ(size_t(index["whole"]) + size_t(index["cut"]) +
                    size_t(index["damaged"]) + notFound +
                    size_t(index["not_read"]),
                listed);
      EXPECT_EQ(missing, notFound);
      size_t came[3] = {0, 0, 0}; // whole, cut, damaged
      // A row sent before the index was found (read with the shift of a
      // later chain) has none of its word (null).
      for (const nlohmann::json &m : messages) {
        if (m["in_index"] == true)
          ++came[m.value("cut", false) ? 1 : m["damaged"].is_string() ? 2 : 0];
      }
      EXPECT_EQ(came[0], size_t(index["whole"]));
      EXPECT_EQ(came[1], size_t(index["cut"]));
      EXPECT_EQ(came[2], size_t(index["damaged"]));
    } else {
      EXPECT_EQ(missing, 0u);
    }

    // Each file is what it is said to be.
    size_t counted[4] = {0, 0, 0, 0}; // whole, cut, damaged, fragments
    // The pieces' bytes by scan and number, and the fragments that name
    // the piece they likely continue.
    std::map<std::pair<std::string, uint32_t>, std::string> pieces;
    std::vector<std::pair<std::string, std::pair<std::string, uint32_t>>> links;
    for (const nlohmann::json &m : messages) {
      if (!m.value("written", false))
        continue;
      const bool fragment = m.value("fragment", false);
      const bool cut = m.value("cut", false);
      const bool damaged = m["damaged"].is_string();
      ++counted[fragment ? 3 : cut ? 1 : damaged ? 2 : 0];
      if (!c.checkBytes)
        continue;
      // The path is UTF-8, which Windows opens only through a wide name.
      const std::string file = m.value("path", "");
      std::ifstream in(fs::u8path(file), std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      const std::string scan = m.value("scan", "");
      pieces[{scan, m.value("number", 0u)}] = bytes;
      if (m["likely_continues"].is_number())
        links.push_back({bytes, {scan, m["likely_continues"].get<uint32_t>()}});
      bool found = false;
      for (const std::string &intact : undamaged)
        if (!fragment && !cut && !damaged ? bytes == intact
                                          : PiecesLieIn(bytes, intact)) {
          found = true;
          break;
        }
      EXPECT_TRUE(found) << (fragment  ? "fragment "
                             : cut     ? "cut message "
                             : damaged ? "damaged message "
                                       : "whole message ")
                         << file << " is no message of the undamaged source";
    }
    for (size_t i = 0; i < 4; ++i)
      m_total[i] += counted[i];
    // A link is likely, not proven: counted, and how many join pieces of
    // two different messages.
    for (const auto &[fragment, continued] : links) {
      const auto piece = pieces.find(continued);
      if (piece == pieces.end())
        continue;
      ++m_links;
      bool one = false;
      for (const std::string &intact : undamaged)
        one = one || (PiecesLieIn(fragment, intact) &&
                      PiecesLieIn(piece->second, intact));
      m_wrongLinks += !one;
    }
    EXPECT_EQ(done.value("whole", size_t(0)), counted[0]);
    EXPECT_EQ(done.value("cut", size_t(0)), counted[1]);
    EXPECT_EQ(done.value("damaged", size_t(0)), counted[2]);
    EXPECT_EQ(done.value("fragments", size_t(0)), counted[3]);

    // What is on disk: files inside DIR only, no link, none longer than
    // the source.
    size_t files = 0, fragmentFiles = 0;
    uint64_t bytes = 0;
    if (fs::exists(out)) {
      for (const auto &entry : fs::recursive_directory_iterator(out)) {
        ASSERT_FALSE(entry.is_symlink()) << entry.path();
        if (entry.is_directory())
          continue;
        ASSERT_TRUE(entry.is_regular_file()) << entry.path();
        EXPECT_LE(entry.file_size(), c.bytes.size()) << entry.path();
        EXPECT_EQ(entry.path().extension(), ".eml") << entry.path();
        ++(entry.path().parent_path().filename() == "fragments" ? fragmentFiles
                                                                : files);
        bytes += entry.file_size();
      }
    }
    for (const auto &entry : fs::directory_iterator(m_dir.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "tmp" || name == "out" || entry.path() == path)
          << "beside the source: " << name;
    }
    EXPECT_TRUE(fs::is_empty(m_dir / "tmp")) << "left in the temporary folder";

    // Within the output limit, and saying so when it held messages back.
    EXPECT_LE(bytes, 2 * c.bytes.size());
    const size_t overLimit = done.value("over_limit", size_t(0));
    EXPECT_EQ(status, overLimit != 0                              ? 4
                      : counted[1] + counted[2] + counted[3] != 0 ? 5
                      : files != 0                                ? 0
                                                                  : 1)
        << complaints.str();
    EXPECT_EQ(done.value("messages", size_t(0)), files);
    EXPECT_EQ(done.value("fragments", size_t(0)), fragmentFiles);
    EXPECT_EQ(done.value("not_written", size_t(1)), 0u);
    EXPECT_EQ(done.value("status", -1), status);
    fs::remove_all(out);
    fs::remove(path);
  }

  zt::TempDir m_dir;
  zt::ScopedEnv m_tmpdir{"TMPDIR", (m_dir / "tmp").c_str()};
  zt::ScopedEnv m_tmp{"TMP", (m_dir / "tmp").c_str()};
  zt::ScopedEnv m_temp{"TEMP", (m_dir / "tmp").c_str()};
  size_t m_cases = 0;
  std::map<std::string, std::vector<std::string>> m_undamaged;
  size_t m_total[4] = {0, 0, 0, 0};
  size_t m_links = 0, m_wrongLinks = 0; // fragments naming a piece
  bool m_checked = false; // the family's files are held against the source
};

// Lengths from coarse to fine: halves, then quarters, ... so that a short
// run already spreads over the whole file.
size_t PrefixLength(size_t size, size_t n, std::mt19937 &rng) {
  for (size_t step = size; step > 1; step /= 2) {
    const size_t count = size / step;
    if (n < count)
      return n * step + step / 2;
    n -= count;
  }
  return rng() % size;
}

TEST_F(HostDamage, Prefixes) {
  RunFamily([](const Source &s, size_t n, std::mt19937 &rng) {
    const size_t length = PrefixLength(s.bytes.size(), n, rng);
    return Case{s.bytes.substr(0, length),
                "first " + std::to_string(length) + " bytes",
                {}};
  });
}

TEST_F(HostDamage, BytesLostAndGainedAtTheFront) {
  static const size_t kCounts[] = {1,   3,   4,    15,   16,   17,
                                   511, 512, 4095, 4096, 4097, 65536};
  RunFamily([](const Source &s, size_t n, std::mt19937 &rng) {
    const size_t k =
        n / 2 < std::size(kCounts) ? kCounts[n / 2] : 1 + rng() % 70000;
    if (n % 2 == 0)
      return Case{s.bytes.substr(std::min(k, s.bytes.size())),
                  "lost " + std::to_string(k),
                  {}};
    std::string front(k, '\0');
    for (char &c : front)
      c = char(rng());
    return Case{front + s.bytes, "gained " + std::to_string(k), {}};
  });
}

TEST_F(HostDamage, UnreadableSectors) {
  if (!zervo::platform::FaultSeamAvailable())
    GTEST_SKIP() << "no fault seams on this platform";
  RunFamily([](const Source &s, size_t, std::mt19937 &rng) {
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    std::string what = "unreadable";
    const size_t sectors = (s.bytes.size() + 511) / 512;
    for (int i = 0, count = 1 + int(rng() % 3); i < count; ++i) {
      const uint64_t first = rng() % sectors;
      const uint64_t length = 1 + rng() % 16;
      ranges.emplace_back(first * 512, (first + length) * 512);
      what += " " + std::to_string(first * 512) + "+" +
              std::to_string(length * 512);
    }
    return Case{s.bytes, what, [ranges](const std::string &path) {
                  for (const auto &r : ranges)
                    zervo::platform::InjectUnreadableRange(path.c_str(),
                                                           r.first, r.second);
                }};
  });
}

TEST_F(HostDamage, RandomBytes) {
  RunFamily([](const Source &s, size_t, std::mt19937 &rng) {
    std::string bytes = s.bytes;
    const size_t changes = 1 + rng() % (1 + bytes.size() / 200);
    for (size_t i = 0; i < changes; ++i)
      bytes[rng() % bytes.size()] ^= char(1 + rng() % 255);
    return Case{std::move(bytes),
                std::to_string(changes) + " bytes changed",
                {},
                false};
  });
}

// 10 or 40 sectors of 512 bytes zeroed, as a disk copy gives the sectors it
// could not read; every other pair of cases also with 3 bytes lost at the
// front, so that the folder lies at an odd place.
TEST_F(HostDamage, ZeroedSectors) {
  RunFamily([](const Source &s, size_t n, std::mt19937 &rng) {
    std::string bytes = s.bytes;
    const size_t sectors = (bytes.size() + 511) / 512;
    const size_t count = n % 2 == 0 ? 10 : 40;
    for (size_t i = 0; i < count; ++i) {
      const size_t at = (rng() % sectors) * 512;
      std::fill(bytes.begin() + long(at),
                bytes.begin() + long(std::min(at + 512, bytes.size())), '\0');
    }
    const bool lost = n % 4 >= 2;
    if (lost)
      bytes.erase(0, std::min<size_t>(3, bytes.size()));
    return Case{std::move(bytes),
                std::to_string(count) + " sectors zeroed" +
                    (lost ? ", 3 bytes lost" : ""),
                {}};
  });
}

} // namespace
