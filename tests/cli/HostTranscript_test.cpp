// The host's whole behaviour over fixed inputs, held against transcripts
// checked in under tests/cli/transcripts/: for each case of a table (a
// source and options) the program runs `recover` into a fresh temporary
// folder, and what it did is written down as text: its exit status, what it
// printed on stdout and stderr, every file it wrote (size, SHA-256 and
// modification time) and its manifest. Any change in what the host prints
// or writes shows as a difference from the recorded transcript.
//
// With ZERVO_RECORD_TRANSCRIPTS=1 in the environment the test writes the
// transcripts instead of comparing them (record with the native build).
//
// The transcripts are the same on Linux and on Windows; what the two
// systems do differently is normalized away:
// - paths: the temporary folder reads TMP, and every backslash reads as a
//   slash (in JSON text an escaped backslash, "\\", does);
// - printed lines end in LF (the Windows program prints CR LF); the
//   manifest's line ends are told in its heading, as they are the same on
//   every system;
// - the sources are copies in the temporary folder, never the sample
//   folders themselves: the Windows program takes an argument that starts
//   with '/' for an option, so the Linux paths of the samples cannot be
//   handed to it.
// The progress line is never drawn: stderr is a file on both systems.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/Processes.h"
#include "support/Sha256.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// One source: a file or a store folder of the examples or the samples, or
// the disk image this test builds.
enum class From { Examples, Samples, Image };

struct Source {
  From from;
  const char *path; // under examples/ or the samples folder
};

const Source kDamagedDbx{From::Examples, "damaged.dbx"};
const Source kDamagedMbx{From::Examples, "damaged.mbx"};
const Source kImage{From::Image, "disk.img"};
const Source kOeStore{From::Samples, "dbxoutlookexpress"};
const Source kRealDbx{From::Samples, "iped/test_OutlookDBX.dbx"};
const Source kKdeStore{From::Samples, "kde-mailimporter"};

struct Case {
  const char *name; // of its transcript: transcripts/<name>.txt
  Source source;
  // Options after "recover SOURCE -o DIR"; "MANIFEST.csv" and
  // "MANIFEST.jsonl" name a manifest in the temporary folder, beside DIR.
  std::vector<std::string> options;
};

const Case kCases[] = {
    {"dbx", kDamagedDbx, {}},
    {"dbx-json", kDamagedDbx, {"--json"}},
    {"dbx-manifest-csv", kDamagedDbx, {"--manifest", "MANIFEST.csv"}},
    {"dbx-mbox", kDamagedDbx, {"--format", "mbox"}},
    {"dbx-only-live", kDamagedDbx, {"--only", "live"}},
    {"dbx-only-deleted", kDamagedDbx, {"--only", "deleted"}},
    {"dbx-scan-all", kDamagedDbx, {"--scan", "all"}},
    {"dbx-dry-run-json", kDamagedDbx, {"--dry-run", "--json"}},
    {"mbx-verbose", kDamagedMbx, {"--verbose"}},
    {"mbx-mbox-manifest-jsonl",
     kDamagedMbx,
     {"--format", "mbox", "--manifest", "MANIFEST.jsonl"}},
    {"image", kImage, {}},
    {"image-json", kImage, {"--json"}},
    {"oe-store", kOeStore, {}},
    {"oe-store-manifest-jsonl", kOeStore, {"--manifest", "MANIFEST.jsonl"}},
    {"real-dbx-only-deleted", kRealDbx, {"--only", "deleted"}},
    {"real-dbx-mbox", kRealDbx, {"--format", "mbox"}},
    {"kde-store", kKdeStore, {}},
    // test4.dbx and test5.mbx hold the same bytes: with every scan the
    // second gives copies of the first's messages.
    {"kde-store-scan-all-dedup", kKdeStore, {"--scan", "all", "--dedup"}},
    {"kde-store-dry-run", kKdeStore, {"--dry-run"}},
};

void Replace(std::string &text, const std::string &from,
             const std::string &to) {
  if (from.empty())
    return;
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos;
       at += to.size())
    text.replace(at, from.size(), to);
}

// A path in the form the transcripts give: slashes for backslashes.
std::string Slashed(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// Printed text as the transcripts hold it: no CR, slashes for the
// backslashes of paths (in JSON the escaped ones, so that its escapes stay
// as they are), and words for the folders of this run and this machine.
std::string Normalized(std::string text, bool json, const std::string &tmp) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  if (json)
    Replace(text, "\\\\", "/");
  else
    text = Slashed(text);
  Replace(text, Slashed(tmp), "TMP");
  Replace(text, Slashed(ZERVO_SAMPLES_DIR), "SAMPLES");
  Replace(text, Slashed(ZERVO_SOURCE_DIR), "SOURCE");
  return text;
}

std::string ReadPath(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The modification time of `path`, as UTC seconds; "now" for a time within
// a few minutes of the run (a message without a Date field is dated when
// it is written).
std::string ModifiedTime(const fs::path &path) {
#ifdef _WIN32
  struct _stat64 status;
  if (_wstat64(path.c_str(), &status) != 0)
    return "unknown";
#else
  struct stat status;
  if (::stat(path.c_str(), &status) != 0)
    return "unknown";
#endif
  const int64_t seconds = status.st_mtime;
  const int64_t now = std::time(nullptr);
  if (seconds > now - 600 && seconds < now + 600)
    return "now";
  return std::to_string(seconds);
}

// Every folder and file under `folder`, sorted by its path with '/': a
// folder as "PATH/", a file as "SIZE SHA256 MTIME PATH".
std::string ListWritten(const fs::path &folder) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::error_code ec;
  for (const auto &entry : fs::recursive_directory_iterator(folder, ec)) {
    const std::string path =
        entry.path().lexically_relative(folder).generic_u8string();
    if (entry.is_directory()) {
      lines.emplace_back(path, path + "/");
      continue;
    }
    const std::string bytes = ReadPath(entry.path());
    lines.emplace_back(path, std::to_string(bytes.size()) + " " +
                                 zt::Sha256Hex(bytes) + " " +
                                 ModifiedTime(entry.path()) + " " + path);
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const auto &line : lines)
    text += line.second + "\n";
  return text;
}

// Copies a file, or the files of a folder, to `to`.
void Copy(const fs::path &from, const fs::path &to) {
  if (!fs::is_directory(from)) {
    zt::WriteFile(to.string(), ReadPath(from));
    return;
  }
  fs::create_directories(to);
  for (const auto &entry : fs::directory_iterator(from))
    if (entry.is_regular_file())
      Copy(entry.path(), to / entry.path().filename());
}

// A disk image without a folder file's name: damaged.mbx and damaged.dbx at
// odd offsets among zeros, so that every scan runs and finds something.
std::string DiskImage() {
  const std::string examples = std::string(ZERVO_SOURCE_DIR) + "/examples/";
  return std::string(777, '\0') + zt::ReadFile(examples + "damaged.mbx") +
         std::string(1000, '\0') + zt::ReadFile(examples + "damaged.dbx") +
         std::string(333, '\0');
}

fs::path SourcePath(const Source &source) {
  switch (source.from) {
  case From::Examples:
    return fs::path(ZERVO_SOURCE_DIR) / "examples" / source.path;
  case From::Samples:
    return fs::path(ZERVO_SAMPLES_DIR) / source.path;
  case From::Image:
    break;
  }
  return fs::path();
}

// How the lines of `text` end: "CR LF", "LF", or both.
std::string LineEnds(const std::string &text) {
  bool crlf = false, lf = false;
  for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; ++at)
    (at > 0 && text[at - 1] == '\r' ? crlf : lf) = true;
  return crlf && lf ? "CR LF and LF" : crlf ? "CR LF" : lf ? "LF" : "none";
}

// Runs one case in a fresh temporary folder and writes down what it did.
std::string Transcript(const Case &c) {
  zt::TempDir tmp;
  const fs::path in = fs::path(tmp.path()) / "in";
  fs::create_directories(in);
  const fs::path source = in / fs::path(c.source.path).filename();
  if (c.source.from == From::Image)
    zt::WriteFile(source.string(), DiskImage());
  else
    Copy(SourcePath(c.source), source);
  const std::string out = tmp / "out";
  std::vector<std::string> args = {
      fs::absolute(fs::path(ZERVO_CLI_PATH)).string(), "recover",
      source.string(), "-o", out};
  std::string manifest;
  bool jsonOut = false, jsonManifest = false;
  for (const std::string &option : c.options) {
    if (option.rfind("MANIFEST", 0) == 0) {
      manifest = tmp / ("rows" + option.substr(8));
      args.push_back(manifest);
    } else {
      args.push_back(option);
    }
    jsonOut = jsonOut || option == "--json";
    jsonManifest = jsonManifest || option == "MANIFEST.jsonl";
  }

  const std::string stdoutPath = tmp / "stdout.txt",
                    stderrPath = tmp / "stderr.txt";
  const uint64_t process =
      zt::StartProgram(args, nullptr, stdoutPath.c_str(), stderrPath.c_str());
  EXPECT_NE(process, 0u) << "cannot start " << args[0];
  const int status = process ? zt::WaitProgram(process) : -1;

  std::string command = "zervo";
  for (size_t i = 1; i < args.size(); ++i)
    command += " " + args[i];
  std::string text = "case: " + std::string(c.name) + "\n";
  text += "command: " + Normalized(command, false, tmp.path()) + "\n";
  text += "exit status: " + std::to_string(status) + "\n";
  text += "--- stdout\n" +
          Normalized(zt::ReadFile(stdoutPath), jsonOut, tmp.path());
  text +=
      "--- stderr\n" + Normalized(zt::ReadFile(stderrPath), false, tmp.path());
  text += "--- files under DIR\n" + ListWritten(out);
  if (!manifest.empty()) {
    // The manifest is written as bytes, its line ends the same on every
    // system: they are told, as the rest of its text is.
    const std::string rows = zt::ReadFile(manifest);
    text += "--- manifest, lines ending in " + LineEnds(rows) + "\n" +
            Normalized(rows, jsonManifest, tmp.path());
  }
  return text;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// The first difference of two transcripts, in the manner of a unified diff:
// a few lines before it, the lines that differ from there on (at most three
// of each), and a few equal lines after them; empty when they are the same.
std::string FirstDifference(const std::string &expected,
                            const std::string &actual) {
  if (expected == actual)
    return std::string();
  const std::vector<std::string> a = Lines(expected), b = Lines(actual);
  const size_t context = 3;
  const auto same = [&](size_t i) {
    return i < a.size() && i < b.size() && a[i] == b[i];
  };
  size_t at = 0;
  while (same(at))
    ++at;
  size_t end = at;
  while (end < at + context && end < std::max(a.size(), b.size()) && !same(end))
    ++end;
  std::string diff = "@@ line " + std::to_string(at + 1) + " (recorded " +
                     std::to_string(a.size()) + " lines, this run " +
                     std::to_string(b.size()) + ") @@\n";
  for (size_t i = at > context ? at - context : 0; i < at; ++i)
    diff += " " + a[i] + "\n";
  for (size_t i = at; i < end && i < a.size(); ++i)
    diff += "-" + a[i] + "\n";
  for (size_t i = at; i < end && i < b.size(); ++i)
    diff += "+" + b[i] + "\n";
  for (size_t i = end; i < end + context && same(i); ++i)
    diff += " " + a[i] + "\n";
  if (at == a.size() && at == b.size())
    diff += " (the texts differ in their last line's end)\n";
  return diff;
}

bool Recording() {
  const char *record = std::getenv("ZERVO_RECORD_TRANSCRIPTS");
  return record != nullptr && std::string(record) == "1";
}

// Runs the cases of one source kind against their transcripts (or records
// them). A case whose source is missing is skipped with a line saying so.
void CheckCases(From from) {
  const fs::path folder =
      fs::path(ZERVO_SOURCE_DIR) / "tests" / "cli" / "transcripts";
  for (const Case &c : kCases) {
    if ((c.source.from == From::Samples) != (from == From::Samples))
      continue;
    std::error_code ec;
    if (c.source.from != From::Image && !fs::exists(SourcePath(c.source), ec)) {
      std::printf("skipped %s: %s is not here\n", c.name,
                  SourcePath(c.source).string().c_str());
      continue;
    }
    const std::string actual = Transcript(c);
    const fs::path file = folder / (std::string(c.name) + ".txt");
    if (Recording()) {
      fs::create_directories(folder);
      zt::WriteFile(file.string(), actual);
      std::printf("recorded %s\n", file.string().c_str());
      continue;
    }
    ASSERT_TRUE(fs::exists(file))
        << file.string()
        << " is missing: record it with ZERVO_RECORD_TRANSCRIPTS=1";
    const std::string expected = ReadPath(file);
    const std::string difference = FirstDifference(expected, actual);
    if (!difference.empty())
      ADD_FAILURE() << "case " << c.name << " differs from " << file.string()
                    << " (record again with ZERVO_RECORD_TRANSCRIPTS=1 when "
                       "the change is meant):\n"
                    << difference;
  }
}

// The examples made by scripts/make-examples, and a disk image made of
// them: every scan, the output formats, the manifest, --only, --scan,
// --dedup, --dry-run, --json and --verbose.
TEST(HostTranscript, Examples) { CheckCases(From::Examples); }

// The real folders beside the project (when they are there): store
// folders, a real folder's 28 messages as an mbox, copies left out.
TEST(HostTranscript, Samples) { CheckCases(From::Samples); }

// The difference shown on a mismatch: the first differing line, with its
// context, and nothing when the texts are the same.
TEST(HostTranscript, FirstDifferenceShowsTheFirstDifferingLine) {
  const struct {
    const char *expected, *actual, *difference;
  } cases[] = {
      {"a\nb\n", "a\nb\n", ""},
      {"1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nX\n6\n7\n8\n9\n",
       "@@ line 5 (recorded 9 lines, this run 9) @@\n 2\n 3\n 4\n-5\n+X\n 6\n"
       " 7\n 8\n"},
      {"a\n", "a\nb\n",
       "@@ line 2 (recorded 1 lines, this run 2) @@\n a\n+b\n"},
      {"a\nb\nc\nd\ne\n", "x\ny\nz\nw\ne\n",
       "@@ line 1 (recorded 5 lines, this run 5) @@\n-a\n-b\n-c\n+x\n+y\n+z\n"},
      {"a\n", "a",
       "@@ line 2 (recorded 1 lines, this run 1) @@\n a\n (the texts differ "
       "in their last line's end)\n"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FirstDifference(c.expected, c.actual), c.difference) << c.actual;
}

} // namespace
