// libFuzzer target: manifest rows. A row of field values from the input is
// written by the manifest writer as CSV and as JSON Lines, and each form is
// read back: the CSV by the RFC 4180 reader below, the JSON by nlohmann.
// Every field comes back as it was given, strings that are not UTF-8 with
// U+FFFD in place of each ill-formed sequence (ValidUtf8), the fields that
// do not apply as empty (CSV) or null (JSON).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "HostChecks.h"
#include "write/Manifest.h"

using namespace fuzzcheck;
using namespace zervo::write;

namespace {

std::string FileIn(const char *name) {
  const char *folder = std::getenv("TMPDIR");
  return std::string(folder && *folder ? folder : "/tmp") + "/" + name;
}

std::string Written(const ManifestRow &row, const std::string &path) {
  ManifestWriter writer;
  std::string error;
  Require(writer.Open(path, error), "cannot open " + path + ": " + error);
  Require(writer.Write(row) && writer.Close(), "cannot write " + path);
  std::string text;
  if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
      text.append(buffer, got);
    std::fclose(file);
  }
  // Removed rather than emptied by the next Open: a file emptied and
  // written again is flushed to disk on close by ext4, a new one is not.
  std::remove(path.c_str());
  return text;
}

// RFC 4180: records end in CR LF, fields are separated by commas, a field
// in double quotes may hold anything with its quotes doubled, a field
// without may hold neither quote, comma, CR nor LF. False when `text` is
// not such a file.
bool ReadCsv(const std::string &text,
             std::vector<std::vector<std::string>> &records) {
  records.clear();
  size_t at = 0;
  while (at < text.size()) {
    std::vector<std::string> fields;
    for (;;) {
      std::string field;
      if (at < text.size() && text[at] == '"') {
        for (++at;; ++at) {
          if (at >= text.size())
            return false;
          if (text[at] == '"') {
            if (at + 1 < text.size() && text[at + 1] == '"')
              ++at;
            else
              break;
          }
          field += text[at];
        }
        ++at; // the closing quote
      } else {
        while (at < text.size() && text[at] != ',' && text[at] != '\r') {
          if (text[at] == '"' || text[at] == '\n')
            return false;
          field += text[at++];
        }
      }
      fields.push_back(std::move(field));
      if (at < text.size() && text[at] == ',') {
        ++at;
        continue;
      }
      if (text.compare(at, 2, "\r\n") != 0)
        return false;
      at += 2;
      break;
    }
    records.push_back(std::move(fields));
  }
  return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FuzzedDataProvider input(data, size);
  ManifestRow row;
  std::string *const strings[] = {
      &row.source, &row.scan,     &row.sha256, &row.subject,     &row.from,
      &row.date,   &row.file,     &row.reason, &row.duplicateOf, &row.status,
      &row.sent,   &row.received, &row.to,     &row.cutReason,   &row.damaged};
  for (std::string *s : strings)
    *s = input.ConsumeRandomLengthString(256);
  row.number = input.ConsumeIntegral<uint32_t>();
  row.offset = input.ConsumeIntegral<uint64_t>();
  row.size = input.ConsumeIntegral<uint64_t>();
  row.cut = input.ConsumeBool();
  row.mboxIndex = input.ConsumeIntegralInRange<int64_t>(-1, INT64_MAX);
  row.unreadableBytes = input.ConsumeIntegral<uint64_t>();
  // The index's columns: none, or listed or not with its words (words of
  // letters, as the flags' are).
  const int inIndex = input.ConsumeIntegralInRange<int>(0, 2);
  if (inIndex != 0)
    row.inIndex = inIndex == 1;
  std::string flags;
  for (int n = input.ConsumeIntegralInRange<int>(0, 3); n > 0; --n) {
    std::string word = input.ConsumeRandomLengthString(12);
    word.erase(std::remove_if(word.begin(), word.end(),
                              [](char c) { return c < 'a' || c > 'z'; }),
               word.end());
    if (word.empty() || row.inIndex != true)
      continue;
    row.flags.push_back(word);
    flags += (flags.empty() ? "" : " ") + word;
  }
  row.fragment = input.ConsumeBool();
  row.likelyContinues = input.ConsumeIntegral<uint32_t>();

  const std::vector<std::string> expected = {
      ValidUtf8(row.source),
      ValidUtf8(row.scan),
      std::to_string(row.number),
      std::to_string(row.offset),
      std::to_string(row.size),
      ValidUtf8(row.sha256),
      row.cut ? "true" : "false",
      ValidUtf8(row.subject),
      ValidUtf8(row.from),
      ValidUtf8(row.date),
      ValidUtf8(row.file),
      row.mboxIndex < 0 ? "" : std::to_string(row.mboxIndex),
      ValidUtf8(row.reason),
      ValidUtf8(row.duplicateOf),
      std::to_string(row.unreadableBytes),
      ValidUtf8(row.status),
      !row.inIndex   ? ""
      : *row.inIndex ? "true"
                     : "false",
      flags,
      ValidUtf8(row.sent),
      ValidUtf8(row.received),
      ValidUtf8(row.to),
      ValidUtf8(row.cutReason),
      row.fragment ? "true" : "false",
      ValidUtf8(row.damaged),
      row.likelyContinues == 0 ? "" : std::to_string(row.likelyContinues)};

  static const std::string csvPath = FileIn("zervo-fuzz-manifest.csv");
  const std::string csv = Written(row, csvPath);
  std::vector<std::vector<std::string>> records;
  Require(ReadCsv(csv, records), "not RFC 4180", csv);
  Require(records.size() == 2, "not a header and one row", csv);
  std::vector<std::string> header;
  for (const auto &column : kManifestColumns)
    header.push_back(column.name);
  Require(records[0] == header, "another header", csv);
  Require(records[1].size() == expected.size(), "a row of another width", csv);
  for (size_t i = 0; i < expected.size(); ++i)
    Require(records[1][i] == expected[i],
            std::string("CSV field ") + kManifestColumns[i].name, csv);

  static const std::string jsonPath = FileIn("zervo-fuzz-manifest.jsonl");
  const std::string jsonl = Written(row, jsonPath);
  Require(!jsonl.empty() && jsonl.back() == '\n' &&
              jsonl.find('\n') == jsonl.size() - 1,
          "not one line", jsonl);
  const nlohmann::json json = nlohmann::json::parse(jsonl, nullptr, false);
  Require(json.is_object() && json.size() == expected.size(),
          "not an object with every key", jsonl);
  for (size_t i = 0; i < expected.size(); ++i) {
    const nlohmann::json &value = json[kManifestColumns[i].name];
    std::string text;
    if (value.is_string())
      text = value.get<std::string>();
    else if (value.is_number_unsigned() || value.is_number_integer())
      text = value.dump();
    else if (value.is_boolean())
      text = value.get<bool>() ? "true" : "false";
    else if (value.is_array())
      for (const nlohmann::json &word : value)
        text += (text.empty() ? "" : " ") +
                (word.is_string() ? word.get<std::string>() : "?");
    else
      Require(value.is_null(), "JSON key of another type", jsonl);
    // Null stands only for what does not apply; each key keeps its type.
    const std::string key = kManifestColumns[i].name;
    const bool numeric = key == "number" || key == "offset" || key == "size" ||
                         key == "mbox_index" || key == "unreadable_bytes" ||
                         key == "likely_continues";
    const bool boolean = key == "cut" || key == "in_index" || key == "fragment";
    Require(value.is_null() || (boolean          ? value.is_boolean()
                                : numeric        ? value.is_number_integer()
                                : key == "flags" ? value.is_array()
                                                 : value.is_string()),
            "JSON key " + key + " of another type", jsonl);
    const bool nullable =
        key == "date" || key == "mbox_index" || key == "reason" ||
        key == "duplicate_of" || key == "in_index" || key == "flags" ||
        key == "sent" || key == "received" || key == "cut_reason" ||
        key == "damaged" || key == "likely_continues";
    Require(!value.is_null() || (nullable && expected[i].empty()),
            "JSON null for " + key, jsonl);
    Require(text == expected[i], "JSON key " + key, jsonl);
  }
  return 0;
}
