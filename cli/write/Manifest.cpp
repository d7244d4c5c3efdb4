// The manifest of a run as CSV (RFC 4180) or JSON Lines.
#include "write/Manifest.h"

#include "platform/HostFiles.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "mail/Text.h"

namespace zervo::write {

namespace {

// An empty string maps to JSON null and any other string stays a string, so a message with no Date
// gives "date": null in JSON and an empty CSV field.
nlohmann::json OrNull(const std::string &text) {
  return text.empty() ? nlohmann::json() : nlohmann::json(text);
}

} // namespace

// Each column's value in JSON: null where it does not apply.
const ManifestColumn kManifestColumns[25] = {
    {"source", "the folder file",
     [](const ManifestRow &r) -> nlohmann::json { return r.source; }},
    {"scan", "the scan that found it (held, deleted, mbx)",
     [](const ManifestRow &r) -> nlohmann::json { return r.scan; }},
    {"number", "its number in its scan",
     [](const ManifestRow &r) -> nlohmann::json { return r.number; }},
    {"offset", "where it starts in the source",
     [](const ManifestRow &r) -> nlohmann::json { return r.offset; }},
    {"size", "its bytes",
     [](const ManifestRow &r) -> nlohmann::json { return r.size; }},
    {"sha256", "the SHA-256 of its bytes",
     [](const ManifestRow &r) -> nlohmann::json { return r.sha256; }},
    {"cut", "whether it is cut short",
     [](const ManifestRow &r) -> nlohmann::json { return r.cut; }},
    {"subject", "its subject, decoded",
     [](const ManifestRow &r) -> nlohmann::json { return r.subject; }},
    {"from", "its sender, decoded",
     [](const ManifestRow &r) -> nlohmann::json { return r.from; }},
    {"date", "its Date field, ISO 8601",
     [](const ManifestRow &r) -> nlohmann::json { return OrNull(r.date); }},
    {"file", "the file written (or the mbox)",
     [](const ManifestRow &r) -> nlohmann::json { return r.file; }},
    {"mbox_index", "its place in the mbox",
     [](const ManifestRow &r) -> nlohmann::json {
       // Any negative index, -1 by default, means the message is not in an mbox and gives null.
       return r.mboxIndex < 0 ? nlohmann::json() : nlohmann::json(r.mboxIndex);
     }},
    {"reason", "why it was not written",
     [](const ManifestRow &r) -> nlohmann::json { return OrNull(r.reason); }},
    {"duplicate_of", "the first copy of a copy not kept",
     [](const ManifestRow &r) -> nlohmann::json {
       return OrNull(r.duplicateOf);
     }},
    {"unreadable_bytes", "its bytes that could not be read",
     [](const ManifestRow &r) -> nlohmann::json { return r.unreadableBytes; }},
    {"status", "what became of it",
     [](const ManifestRow &r) -> nlohmann::json { return r.status; }},
    {"in_index", "whether the folder's index lists it",
     [](const ManifestRow &r) -> nlohmann::json {
       // An empty optional (no index was read) gives null; otherwise the stored true or false is
       // written.
       return r.inIndex ? nlohmann::json(*r.inIndex) : nlohmann::json();
     }},
    {"flags", "the index's flags",
     [](const ManifestRow &r) -> nlohmann::json {
       // Comparing the optional with true is false when it is empty, so flags are null both when
       // no index was read and when the index does not list the message.
       return r.inIndex == true ? nlohmann::json(r.flags) : nlohmann::json();
     }},
    {"sent", "when the index says it was sent",
     [](const ManifestRow &r) -> nlohmann::json { return OrNull(r.sent); }},
    {"received", "when the index says it was received",
     [](const ManifestRow &r) -> nlohmann::json { return OrNull(r.received); }},
    {"to", "its receivers, decoded",
     [](const ManifestRow &r) -> nlohmann::json { return r.to; }},
    // How whole the message is.
    {"cut_reason", "why it is cut short",
     [](const ManifestRow &r) -> nlohmann::json {
       return OrNull(r.cutReason);
     }},
    {"fragment", "whether it is a fragment, no message",
     [](const ManifestRow &r) -> nlohmann::json { return r.fragment; }},
    {"damaged", "where it is damaged inside",
     [](const ManifestRow &r) -> nlohmann::json { return OrNull(r.damaged); }},
    {"likely_continues", "the piece a fragment likely continues",
     [](const ManifestRow &r) -> nlohmann::json {
       // 0 stands for no known piece, so it gives null rather than the number 0.
       return r.likelyContinues == 0 ? nlohmann::json()
                                     : nlohmann::json(r.likelyContinues);
     }},
};

// `between` goes before every name but the first, so "," gives "source,scan,number,…" for the CSV
// header.
std::string ManifestColumnNames(const char *between) {
  std::string names;
  for (const ManifestColumn &column : kManifestColumns)
    names += (names.empty() ? "" : between) + std::string(column.name);
  return names;
}

namespace {

// Ill-formed UTF-8 is replaced first, then the field is quoted only if it holds '"', ',', CR or
// LF, with each '"' doubled; for example, a,"b becomes "a,""b".
std::string CsvField(const std::string &text) {
  std::string valid = ValidUtf8(text);
  if (valid.find_first_of("\",\r\n") == std::string::npos)
    return valid;
  std::string quoted = "\"";
  for (char c : valid) {
    if (c == '"')
      quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A JSON value as a CSV field: null empty, an array its words with a space
// between.
std::string CsvText(const nlohmann::json &value) {
  // Null becomes an empty field, a string stays as it is, and an array's elements are read as
  // strings and joined by spaces (["seen","replied"] gives "seen replied"). Numbers and booleans
  // go through dump(), so 42 gives "42" and true gives "true".
  if (value.is_null())
    return std::string();
  if (value.is_string())
    return value.get<std::string>();
  if (value.is_array()) {
    std::string text;
    for (const nlohmann::json &word : value)
      text += (text.empty() ? "" : " ") + word.get<std::string>();
    return text;
  }
  return value.dump();
}

std::string CsvRow(const ManifestRow &row) {
  std::string line;
  for (const ManifestColumn &column : kManifestColumns) {
    // Comparing the column's address with the array's start puts the comma before every field but
    // the first.
    if (&column != kManifestColumns)
      line += ',';
    line += CsvField(CsvText(column.value(row)));
  }
  // Each data row ends in CR LF, the same as the header row written by Open.
  line += "\r\n";
  return line;
}

} // namespace

nlohmann::json ManifestJson(const ManifestRow &row) {
  // nlohmann::json's default object type keeps its keys in a std::map, so the keys are written
  // sorted by name, not in column order.
  nlohmann::json json = nlohmann::json::object();
  for (const ManifestColumn &column : kManifestColumns)
    json[column.name] = column.value(row);
  return json;
}

std::string ValidUtf8(const std::string &text) {
  // These three bytes are the UTF-8 encoding of U+FFFD.
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const mail::Utf8Char next = mail::DecodeUtf8(text, at);
    // A non-zero length copies that many bytes of a well-formed character; otherwise one U+FFFD
    // stands for the next.illFormed bytes and the scan moves past them.
    if (next.length != 0) {
      out.append(text, at, next.length);
      at += next.length;
    } else {
      out += kReplacement; // the longest ill-formed start
      at += next.illFormed;
    }
  }
  return out;
}

ManifestFormat ManifestWriter::FormatFor(const std::string &path) {
  // The suffix is compared without regard to case, so "run.JSONL" gives JSON Lines, while
  // "run.json" gives CSV.
  const std::string kJsonLines = ".jsonl";
  return path.size() >= kJsonLines.size() &&
                 mail::EqualsIgnoringCase(
                     path.substr(path.size() - kJsonLines.size()), kJsonLines)
             ? ManifestFormat::kJsonLines
             : ManifestFormat::kCsv;
}

bool ManifestWriter::Open(const std::string &path, std::string &error) {
  return Open(path, FormatFor(path), error);
}

bool ManifestWriter::Open(const std::string &path, ManifestFormat format,
                          std::string &error) {
  // Any file still open is closed and the failed state is reset, so a writer that failed can be
  // opened again.
  Close();
  m_format = format;
  m_failed = false;
  errno = 0;
  // Binary, so that the CSV's CR LF and the JSON lines' LF stay as written
  // on Windows too.
  m_file = std::fopen(path.c_str(), "wb");
  if (m_file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  // Unbuffered: a row goes to the system in one write as it is made, and a
  // row that could not be written whole is cut off again.
  std::setvbuf(m_file, nullptr, _IONBF, 0);
  // Zero is the point a failed header write cuts back to.
  m_size = 0;
  if (m_format == ManifestFormat::kCsv) {
    const std::string header = ManifestColumnNames(",") + "\r\n";
    if (!Put(header)) {
      // EIO stands in when the failed write left errno at 0, so `error` always gets a reason.
      error = std::strerror(errno != 0 ? errno : EIO);
      Close();
      return false;
    }
  }
  return true;
}

bool ManifestWriter::Write(const ManifestRow &row) {
  // After one failed row every later Write is refused, so no row can follow a gap.
  if (m_file == nullptr || m_failed)
    return false;
  if (m_format == ManifestFormat::kCsv)
    return Put(CsvRow(row));
  // dump(-1) writes the object compactly on one line, and the replace handler turns bytes that are
  // not UTF-8 into U+FFFD instead of throwing; each object ends in LF.
  return Put(ManifestJson(row).dump(-1, ' ', false,
                                    nlohmann::json::error_handler_t::replace) +
             "\n");
}

bool ManifestWriter::Put(const std::string &text) {
  // errno is cleared so that any value left after a failure comes from this write or flush.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() ||
      std::fflush(m_file) != 0) {
    // A full disk leaves no row half written: the file ends after the last
    // whole row.
    const int reason = errno;
    // With a 300-byte header and rows of 200 and 250 bytes, a third row that fails cuts the file
    // back to 750 bytes.
    host::CutBack(m_file, m_size);
    errno = reason;
    m_failed = true;
  } else {
    // The count grows only after the fwrite and the flush both succeed.
    m_size += text.size();
  }
  return !m_failed;
}

bool ManifestWriter::Close() {
  if (m_file == nullptr)
    return true;
  // Close reports false either when fclose fails or when an earlier row failed.
  const bool closed = std::fclose(m_file) == 0;
  // Setting the pointer to null makes a second Close, such as the destructor's, return true
  // without closing again.
  m_file = nullptr;
  return closed && !m_failed;
}

} // namespace zervo::write
