// The manifest: CSV quoting, JSON Lines that parse back with every key,
// bytes that are not UTF-8, rows on disk as soon as they are written, and
// write errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/Processes.h"
#include "support/TestSupport.h"
#include "write/Manifest.h"

namespace {

using namespace zervo::write;

const char kHeader[] = "source,scan,number,offset,size,sha256,cut,subject,"
                       "from,date,file,mbox_index,reason,duplicate_of,"
                       "unreadable_bytes,status,in_index,flags,sent,"
                       "received,to,cut_reason,fragment,damaged,"
                       "likely_continues\r\n";

ManifestRow Row(const std::string &subject) {
  ManifestRow row;
  row.source = "Inbox.dbx";
  row.scan = "held";
  row.number = 7;
  row.offset = 0x1234;
  row.size = 512;
  row.sha256 = std::string(64, 'a');
  row.subject = subject;
  row.from = "Ann <ann@example.com>";
  row.date = "2026-12-12T22:07:12Z";
  row.file = "Hello.eml";
  row.status = "written";
  return row;
}

// The CSV line of Row(subject) with the subject's field as given.
std::string CsvLine(const std::string &subjectField) {
  return "Inbox.dbx,held,7,4660,512," + std::string(64, 'a') + ",false," +
         subjectField + ",Ann <ann@example.com>,2026-12-12T22:07:12Z," +
         "Hello.eml,,,,0,written,,,,,,,false,,\r\n";
}

TEST(ManifestWriter, CsvQuotesOnlyTheFieldsThatNeedIt) {
  const struct {
    std::string subject;
    std::string field;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"  spaced  ", "  spaced  "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"lf\n", "\"lf\n\""},
      {"cr\r", "\"cr\r\""},
      {"Gr\xC3\xBC\xC3\x9F"
       "e",
       "Gr\xC3\xBC\xC3\x9F"
       "e"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
      {"bad, \xC3", "\"bad, \xEF\xBF\xBD\""},
  };
  zt::TempDir dir;
  const std::string path = dir / "manifest.csv";
  ManifestWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, error)) << error;
  std::string expected = kHeader;
  for (const auto &c : cases) {
    ASSERT_TRUE(writer.Write(Row(c.subject)));
    expected += CsvLine(c.field);
  }
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(zt::ReadFile(path), expected);
}

TEST(ManifestWriter, CsvWritesEveryColumnAndLeavesWhatDoesNotApplyEmpty) {
  ManifestRow row = Row("x");
  row.scan = "mbx";
  row.number = 4294967295u;
  row.offset = 0x10000000001ull;
  row.cut = true;
  row.file = "out.mbox";
  row.mboxIndex = 3;
  row.reason = "disk full";
  row.duplicateOf = "first.eml";
  row.unreadableBytes = 10760;
  row.status = "duplicate";
  row.inIndex = true;
  row.flags = {"read", "answered"};
  row.sent = "2025-01-20T18:13:04+00:00";
  row.received = "2025-01-20T18:14:00+00:00";
  row.to = "Bob <bob@example.com>";
  ManifestRow unlisted = Row("y");
  unlisted.inIndex = false;
  std::string unlistedLine = CsvLine("y");
  unlistedLine.insert(unlistedLine.find(",written,") + 9, "false");
  row.cutReason = "broken at 0x1F400: the next offset names no position";
  row.fragment = true;
  row.damaged = "512 zero bytes at 1,536, 8 at 4,000";
  row.likelyContinues = 3;
  zt::TempDir dir;
  ManifestWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(dir / "m.CSV", error)) << error;
  ASSERT_TRUE(writer.Write(row));
  ASSERT_TRUE(writer.Write(Row("y")));
  ASSERT_TRUE(writer.Write(unlisted));
  EXPECT_TRUE(writer.Close());
  EXPECT_EQ(zt::ReadFile(dir / "m.CSV"),
            kHeader +
                std::string("Inbox.dbx,mbx,4294967295,1099511627777,512,") +
                std::string(64, 'a') +
                ",true,x,Ann <ann@example.com>,2026-12-12T22:07:12Z,"
                "out.mbox,3,disk full,first.eml,10760,duplicate,true,"
                "read answered,2025-01-20T18:13:04+00:00,"
                "2025-01-20T18:14:00+00:00,Bob <bob@example.com>,"
                "broken at 0x1F400: the next offset names no position,true,"
                "\"512 zero bytes at 1,536, 8 at 4,000\",3\r\n" +
                CsvLine("y") + unlistedLine);
}

TEST(ManifestWriter, JsonLinesParseBackWithEveryKey) {
  ManifestRow full = Row("Re: \"quoted\", with\nnewline");
  full.number = 4294967295u;
  full.offset = 0x10000000001ull;
  full.cut = true;
  full.mboxIndex = 12;
  full.reason = "name too long";
  full.duplicateOf = "Hello.eml";
  full.unreadableBytes = 10760;
  full.status = "missing";
  full.inIndex = true;
  full.flags = {"marked"};
  full.sent = "2025-01-20T18:13:04+00:00";
  full.received = "2025-01-20T18:14:00+00:00";
  full.to = "Bob <bob@example.com>";
  full.cutReason = "it runs past the end of the source";
  full.damaged = "512 zero bytes at 1,536";
  full.fragment = true;
  full.likelyContinues = 3;
  const ManifestRow plain = Row("plain");

  zt::TempDir dir;
  const std::string path = dir / "run.JsonL";
  ManifestWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, error)) << error;
  ASSERT_TRUE(writer.Write(full));
  ASSERT_TRUE(writer.Write(plain));
  EXPECT_TRUE(writer.Close());

  std::istringstream lines(zt::ReadFile(path));
  std::vector<nlohmann::json> rows;
  for (std::string line; std::getline(lines, line);)
    rows.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(rows.size(), 2u);
  std::set<std::string> keys;
  for (const auto &item : rows[0].items())
    keys.insert(item.key());
  std::set<std::string> columns;
  for (const auto &column : kManifestColumns)
    columns.insert(column.name);
  EXPECT_EQ(keys, columns);
  EXPECT_EQ(rows[0],
            nlohmann::json::parse(R"({
      "source": "Inbox.dbx", "scan": "held", "number": 4294967295,
      "offset": 1099511627777, "size": 512, "sha256": ")" +
                                  std::string(64, 'a') + R"(", "cut": true,
      "subject": "Re: \"quoted\", with\nnewline",
      "from": "Ann <ann@example.com>", "date": "2026-12-12T22:07:12Z",
      "file": "Hello.eml", "mbox_index": 12, "reason": "name too long",
      "duplicate_of": "Hello.eml", "unreadable_bytes": 10760,
      "status": "missing", "in_index": true, "flags": ["marked"],
      "sent": "2025-01-20T18:13:04+00:00",
      "received": "2025-01-20T18:14:00+00:00",
      "to": "Bob <bob@example.com>",
      "cut_reason": "it runs past the end of the source", "fragment": true,
      "damaged": "512 zero bytes at 1,536", "likely_continues": 3})"));
  EXPECT_EQ(rows[1].size(), std::size(kManifestColumns));
  for (const char *key :
       {"mbox_index", "reason", "duplicate_of", "in_index", "flags", "sent",
        "received", "cut_reason", "damaged", "likely_continues"})
    EXPECT_TRUE(rows[1][key].is_null()) << key;
  EXPECT_EQ(rows[1]["cut"], false);
  EXPECT_EQ(rows[1]["unreadable_bytes"], 0);
  EXPECT_EQ(rows[1]["date"], "2026-12-12T22:07:12Z");
}

TEST(ManifestWriter, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD"; // U+FFFD
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
      {"\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
       "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
      {"a\x80z", "a" + r + "z"},
      {"\xFF\xFE", r + r},
      {"\xC0\xAF", r + r},                 // overlong '/'
      {"\xE0\x80\xAF", r + r + r},         // overlong, three bytes
      {"\xED\xA0\x80", r + r + r},         // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r}, // past U+10FFFF
      {"\xE2\x82", r},                     // cut at the end
      {"\xE2\x82z", r + "z"},              // cut inside
      {"\xF0\x9F\x98\xC3\xA9", r + "\xC3\xA9"},
  };
  zt::TempDir dir;
  ManifestWriter csv, jsonl;
  std::string error;
  ASSERT_TRUE(csv.Open(dir / "m.csv", error)) << error;
  ASSERT_TRUE(jsonl.Open(dir / "m.jsonl", error)) << error;
  std::string expectedCsv = kHeader;
  for (const auto &c : cases) {
    EXPECT_EQ(ValidUtf8(c.in), c.out) << testing::PrintToString(c.in);
    ManifestRow row = Row(c.in);
    row.source = c.in;
    ASSERT_TRUE(csv.Write(row));
    ASSERT_TRUE(jsonl.Write(row));
    expectedCsv += c.out + CsvLine(c.out).substr(9); // after "Inbox.dbx"
  }
  EXPECT_TRUE(csv.Close());
  EXPECT_TRUE(jsonl.Close());
  EXPECT_EQ(zt::ReadFile(dir / "m.csv"), expectedCsv);

  // Every JSON line parses (nlohmann refuses invalid UTF-8) and carries the
  // same replacement as the CSV.
  std::istringstream lines(zt::ReadFile(dir / "m.jsonl"));
  size_t i = 0;
  for (std::string line; std::getline(lines, line); ++i) {
    ASSERT_LT(i, std::size(cases));
    const nlohmann::json row = nlohmann::json::parse(line);
    EXPECT_EQ(row["subject"], cases[i].out) << i;
    EXPECT_EQ(row["source"], cases[i].out) << i;
  }
  EXPECT_EQ(i, std::size(cases));
}

TEST(ManifestWriter, FormatFollowsTheExtensionInAnyCase) {
  const struct {
    const char *path;
    ManifestFormat format;
  } cases[] = {
      {"run.jsonl", ManifestFormat::kJsonLines},
      {"dir/RUN.JSONL", ManifestFormat::kJsonLines},
      {".jsonl", ManifestFormat::kJsonLines},
      {"run.csv", ManifestFormat::kCsv},
      {"run.json", ManifestFormat::kCsv},
      {"run.jsonl.csv", ManifestFormat::kCsv},
      {"jsonl", ManifestFormat::kCsv},
      {"run", ManifestFormat::kCsv},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ManifestWriter::FormatFor(c.path), c.format) << c.path;
}

TEST(ManifestWriter, EachRowIsInTheFileAsSoonAsItIsWritten) {
  zt::TempDir dir;
  const std::string path = dir / "m.csv";
  zt::WriteFile(path, "an older manifest, longer than the header row ......."
                      ".....................................................");
  ManifestWriter writer;
  std::string error;
  ASSERT_TRUE(writer.Open(path, error)) << error;
  EXPECT_EQ(zt::ReadFile(path), kHeader);
  ASSERT_TRUE(writer.Write(Row("first")));
  EXPECT_EQ(zt::ReadFile(path), kHeader + CsvLine("first"));
  ASSERT_TRUE(writer.Write(Row("second")));
  EXPECT_EQ(zt::ReadFile(path), kHeader + CsvLine("first") + CsvLine("second"));
}

TEST(ManifestWriter, WriteErrorsAreReported) {
  zt::TempDir dir;
  ManifestWriter writer;
  std::string error;
  EXPECT_FALSE(writer.Open(dir / "missing/m.csv", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(writer.Write(Row("never opened")));

  // A device that takes no bytes: the header fails at Open, a row at Write.
  if (std::FILE *full = std::fopen("/dev/full", "wb"))
    std::fclose(full);
  else
    GTEST_SKIP() << "no /dev/full here to make a write fail";
  error.clear();
  EXPECT_FALSE(writer.Open("/dev/full", error));
  EXPECT_FALSE(error.empty());
  ASSERT_TRUE(writer.Open("/dev/full", ManifestFormat::kJsonLines, error))
      << error;
  EXPECT_FALSE(writer.Write(Row("lost")));
  EXPECT_FALSE(writer.Write(Row("also lost")));
  EXPECT_FALSE(writer.Close());
}

// Another reader than ours: Python's csv module (its default dialect,
// strict UTF-8) and json module read both forms of a manifest whose fields
// hold what needs quoting or replacing, and give back every field.
TEST(ManifestWriter, PythonsCsvAndJsonModulesReadEveryFieldBack) {
#ifdef _WIN32
  GTEST_SKIP() << "no python3 in the Windows test run";
#else
  const char *const python = "/usr/bin/python3";
  if (!std::filesystem::exists(python))
    GTEST_SKIP() << "no " << python;
  std::vector<ManifestRow> rows = {Row("say \"hi\", then\r\nbreak"), Row(""),
                                   Row(" lone\rCR and lone\nLF ")};
  rows[0].number = 4294967295u;
  rows[0].offset = 18446744073709551615ull;
  rows[0].cut = true;
  rows[0].mboxIndex = 3;
  rows[0].reason = "a,b";
  rows[1].from = "not UTF-8: \xC3\x28 \xFF";
  rows[1].duplicateOf = "\"Hello\".eml";
  rows[2].source = "C:\\mail\\Inbox.dbx";
  rows[2].unreadableBytes = 10760;
  rows[2].inIndex = true;
  rows[2].flags = {"read", "attachment"};
  rows[2].sent = "2025-01-20T18:13:04+00:00";
  rows[2].to = "Bob, \"the\" builder";
  rows[1].inIndex = false;
  rows[2].cutReason = "broken at 0x200: a, \"b\"";
  rows[2].fragment = true;
  rows[2].likelyContinues = 4294967295u;
  rows[1].damaged = "8 zero bytes at 1,000";

  zt::TempDir dir;
  for (const char *name : {"m.csv", "m.jsonl"}) {
    ManifestWriter writer;
    std::string error;
    ASSERT_TRUE(writer.Open(dir / name, error)) << error;
    for (const ManifestRow &row : rows)
      ASSERT_TRUE(writer.Write(row));
    ASSERT_TRUE(writer.Close());
  }
  const std::string script = dir / "read.py";
  zt::WriteFile(script, R"(import csv, json, sys
with open(sys.argv[1], newline="", encoding="utf-8") as f:
    csv_rows = list(csv.DictReader(f))
with open(sys.argv[2], encoding="utf-8") as f:
    json_rows = [json.loads(line) for line in f]
json.dump({"csv": csv_rows, "json": json_rows}, sys.stdout)
)");
  const std::string out = dir / "out.json", err = dir / "err.txt";
  const uint64_t process =
      zt::StartProgram({python, script, dir / "m.csv", dir / "m.jsonl"},
                       nullptr, out.c_str(), err.c_str());
  ASSERT_NE(process, 0u);
  ASSERT_EQ(zt::WaitProgram(process), 0) << zt::ReadFile(err);
  const nlohmann::json read = nlohmann::json::parse(zt::ReadFile(out));

  ASSERT_EQ(read["csv"].size(), rows.size());
  ASSERT_EQ(read["json"].size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const ManifestRow &r = rows[i];
    const nlohmann::json csv = read["csv"][i], json = read["json"][i];
    const std::string mboxIndex =
        r.mboxIndex < 0 ? "" : std::to_string(r.mboxIndex);
    std::string flags; // JSON: an array of the words
    for (const std::string &word : r.flags)
      flags += (flags.empty() ? "" : " ") + word;
    const std::pair<const char *, std::string> fields[] = {
        {"source", ValidUtf8(r.source)},
        {"scan", r.scan},
        {"number", std::to_string(r.number)},
        {"offset", std::to_string(r.offset)},
        {"size", std::to_string(r.size)},
        {"sha256", r.sha256},
        {"cut", r.cut ? "true" : "false"},
        {"subject", ValidUtf8(r.subject)},
        {"from", ValidUtf8(r.from)},
        {"date", r.date},
        {"file", r.file},
        {"mbox_index", mboxIndex},
        {"reason", ValidUtf8(r.reason)},
        {"duplicate_of", ValidUtf8(r.duplicateOf)},
        {"unreadable_bytes", std::to_string(r.unreadableBytes)},
        {"status", r.status},
        {"in_index", !r.inIndex   ? ""
                     : *r.inIndex ? "true"
                                  : "false"},
        {"flags", flags},
        {"sent", r.sent},
        {"received", r.received},
        {"to", ValidUtf8(r.to)},
        {"cut_reason", r.cutReason},
        {"fragment", r.fragment ? "true" : "false"},
        {"damaged", r.damaged},
        {"likely_continues",
         r.likelyContinues ? std::to_string(r.likelyContinues) : ""}};
    ASSERT_EQ(csv.size(), std::size(fields)) << csv;
    ASSERT_EQ(json.size(), std::size(fields)) << json;
    for (const auto &[key, value] : fields) {
      EXPECT_EQ(csv[key], value) << "CSV row " << i << " " << key;
      const nlohmann::json &j = json[key];
      std::string asText = j.is_string() ? j.get<std::string>()
                           : j.is_null() ? std::string()
                                         : j.dump();
      if (j.is_array()) {
        asText.clear();
        for (const nlohmann::json &word : j)
          asText += (asText.empty() ? "" : " ") + word.get<std::string>();
      }
      EXPECT_EQ(asText, value) << "JSON row " << i << " " << key;
    }
  }
#endif
}

} // namespace

namespace {

// The guide's table of the manifest's columns lists the columns the
// manifest writes, in their order.
TEST(ManifestWriter, TheGuideListsEveryColumnInOrder) {
  const std::string guide =
      zt::ReadFile(std::string(ZERVO_SOURCE_DIR) + "/docs/guide.md");
  const size_t table = guide.find("| column | what it holds |");
  ASSERT_NE(table, std::string::npos);
  std::vector<std::string> listed;
  std::istringstream lines(guide.substr(table));
  std::string line;
  std::getline(lines, line); // the heading
  std::getline(lines, line); // the rule
  // A row may name two columns: "| `sent`, `received` | ...".
  while (std::getline(lines, line) && line.rfind("| `", 0) == 0) {
    const std::string cell = line.substr(2, line.find(" |", 2) - 2);
    for (size_t open = cell.find('`'); open != std::string::npos;) {
      const size_t close = cell.find('`', open + 1);
      listed.push_back(cell.substr(open + 1, close - open - 1));
      open = cell.find('`', close + 1);
    }
  }
  std::vector<std::string> columns;
  for (const zervo::write::ManifestColumn &column :
       zervo::write::kManifestColumns)
    columns.push_back(column.name);
  EXPECT_EQ(listed, columns);
}

} // namespace
