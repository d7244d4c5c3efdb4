// The manifest of a run: one row per message found, written as CSV or as
// JSON Lines while the run goes, so that a run stopped early leaves every
// row written so far.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zervo::write {

struct ManifestRow {
  std::string source;      // the folder file scanned
  std::string scan;        // "held", "deleted" or "mbx"
  uint32_t number = 0;     // the message's number as its scan reports it
  uint64_t offset = 0;     // where the message starts in the source
  uint64_t size = 0;       // the message's bytes as recovered
  std::string sha256;      // of those bytes, lower-case hex
  bool cut = false;        // the scan found the message cut short
  std::string subject;     // decoded, UTF-8
  std::string from;        // decoded, UTF-8
  std::string date;        // ISO 8601, or empty when the message has none
  std::string file;        // the file written, or the mbox
  int64_t mboxIndex = -1;  // 1-based place in the mbox; -1 when not in one
  std::string reason;      // why the message could not be written; empty
                           // when it was
  std::string duplicateOf; // the file of the first copy when this one was
                           // skipped as a duplicate; else empty
  // Of the message's bytes, those that could not be read from the source
  // and are zeros in it.
  uint64_t unreadableBytes = 0;
  // What became of it: "written" (a dry run: "found"), "duplicate",
  // "over_limit", "interrupted", "not_written", or "missing" for a message
  // the folder's index lists that no scan found.
  std::string status;
  // What the folder's index says of it: whether it lists it (none: no index
  // was read), its state flags as words, when it was sent and received
  // (ISO 8601, UTC; empty when the index has no time).
  std::optional<bool> inIndex;
  std::vector<std::string> flags;
  std::string sent;
  std::string received;
  // The receivers: the To field decoded, else the index's receiver.
  std::string to;
  // Why `cut` is true: "broken at 0x..." with the rule, or that it runs
  // past the end of the source; empty when it is not cut.
  std::string cutReason;
  // Not a message: a piece of one whose start was lost (in the fragments).
  bool fragment = false;
  // Where its bytes are zeros that no message holds ("512 zero bytes at
  // 1,536"); empty when there are none.
  std::string damaged;
  // A fragment: the number (in its scan) of the piece cut short that it
  // likely continues; 0 when none is known.
  uint32_t likelyContinues = 0;
};

// The manifest's columns, in order: the CSV form's header and fields, the
// JSON form's keys, the fields of the JSON stream's message and missing
// events, and the list --help gives. Each with a few words on what it
// holds, and its value as JSON (null where it does not apply; CSV writes
// null empty, an array's words with a space between).
struct ManifestColumn {
  const char *name;
  const char *meaning;
  nlohmann::json (*value)(const ManifestRow &row);
};
extern const ManifestColumn kManifestColumns[25];

// The columns' names with `between` between them.
std::string ManifestColumnNames(const char *between);

// The row as a JSON object under the keys of kManifestColumns. date,
// mbox_index, reason, duplicate_of, in_index, flags, sent, received,
// cut_reason, damaged and likely_continues are null when they do not apply
// (empty, -1, no index); flags is an array of words, in CSV the words with a
// space between. Strings are taken as UTF-8 and stored as they are: serialize
// with nlohmann::json::error_handler_t::replace, as ManifestWriter does, so
// that bytes that are not UTF-8 become U+FFFD instead of an exception.
nlohmann::json ManifestJson(const ManifestRow &row);

// `text` with every byte sequence that is not well-formed UTF-8 replaced by
// U+FFFD, one for each maximal ill-formed sequence (as Unicode recommends).
std::string ValidUtf8(const std::string &text);

enum class ManifestFormat { kCsv, kJsonLines };

class ManifestWriter {
public:
  ManifestWriter() = default;
  ~ManifestWriter() { Close(); }
  ManifestWriter(const ManifestWriter &) = delete;
  ManifestWriter &operator=(const ManifestWriter &) = delete;

  // JSON Lines for a path that ends in ".jsonl" (in any case), CSV
  // otherwise.
  static ManifestFormat FormatFor(const std::string &path);

  // Creates (or empties) the file at `path` and, for CSV, writes the header
  // row. CSV follows RFC 4180: CR LF after every row, a field in double
  // quotes when it holds '"', ',', CR or LF, a '"' in it doubled; UTF-8, no
  // byte order mark. False, with the system's reason in `error`, when the
  // file cannot be created or the header cannot be written.
  bool Open(const std::string &path, std::string &error);
  bool Open(const std::string &path, ManifestFormat format, std::string &error);

  // Writes one row and hands it to the system at once, so that a run
  // ended by Ctrl-C or a crash keeps every row written before. False when
  // the row could not be written (what was written of it is cut off again);
  // the writer then writes nothing more.
  bool Write(const ManifestRow &row);

  // Closes the file; false when what was written could not be flushed.
  bool Close();

private:
  bool Put(const std::string &text);

  std::FILE *m_file = nullptr;
  uint64_t m_size = 0; // the bytes of the header and the whole rows
  ManifestFormat m_format = ManifestFormat::kCsv;
  bool m_failed = false;
};

} // namespace zervo::write
