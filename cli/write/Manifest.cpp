// The manifest of a run as CSV (RFC 4180) or JSON Lines.
#include "write/Manifest.h"

#include "platform/HostFiles.h"

#include <cerrno>
#include <cstring>
#include <iterator>

#include "mail/Text.h"

namespace zervo::write {

const char *const kManifestColumns[25] = {
    "source", "scan", "number", "offset", "size", "sha256", "cut", "subject",
    "from", "date", "file", "mbox_index", "reason", "duplicate_of",
    "unreadable_bytes", "status", "in_index", "flags", "sent", "received", "to",
    // How whole the message is.
    "cut_reason", "fragment", "damaged", "likely_continues"};

namespace {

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

std::string FlagsText(const std::vector<std::string> &flags) {
  std::string text;
  for (const std::string &flag : flags)
    text += (text.empty() ? "" : " ") + flag;
  return text;
}

std::string CsvRow(const ManifestRow &row) {
  const std::string fields[] = {
      row.source,
      row.scan,
      std::to_string(row.number),
      std::to_string(row.offset),
      std::to_string(row.size),
      row.sha256,
      row.cut ? "true" : "false",
      row.subject,
      row.from,
      row.date,
      row.file,
      row.mboxIndex < 0 ? std::string() : std::to_string(row.mboxIndex),
      row.reason,
      row.duplicateOf,
      std::to_string(row.unreadableBytes),
      row.status,
      !row.inIndex   ? std::string()
      : *row.inIndex ? "true"
                     : "false",
      FlagsText(row.flags),
      row.sent,
      row.received,
      row.to,
      row.cutReason,
      row.fragment ? "true" : "false",
      row.damaged,
      row.likelyContinues == 0 ? std::string()
                               : std::to_string(row.likelyContinues)};
  static_assert(std::size(fields) == std::size(kManifestColumns),
                "one field per column");
  std::string line;
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (i > 0)
      line += ',';
    line += CsvField(fields[i]);
  }
  line += "\r\n";
  return line;
}

} // namespace

nlohmann::json ManifestJson(const ManifestRow &row) {
  nlohmann::json json = nlohmann::json::object();
  auto orNull = [](const std::string &text) {
    return text.empty() ? nlohmann::json() : nlohmann::json(text);
  };
  json["source"] = row.source;
  json["scan"] = row.scan;
  json["number"] = row.number;
  json["offset"] = row.offset;
  json["size"] = row.size;
  json["sha256"] = row.sha256;
  json["cut"] = row.cut;
  json["subject"] = row.subject;
  json["from"] = row.from;
  json["date"] = orNull(row.date);
  json["file"] = row.file;
  json["mbox_index"] =
      row.mboxIndex < 0 ? nlohmann::json() : nlohmann::json(row.mboxIndex);
  json["reason"] = orNull(row.reason);
  json["duplicate_of"] = orNull(row.duplicateOf);
  json["unreadable_bytes"] = row.unreadableBytes;
  json["status"] = row.status;
  json["in_index"] =
      row.inIndex ? nlohmann::json(*row.inIndex) : nlohmann::json();
  json["flags"] =
      row.inIndex == true ? nlohmann::json(row.flags) : nlohmann::json();
  json["sent"] = orNull(row.sent);
  json["received"] = orNull(row.received);
  json["to"] = row.to;
  json["cut_reason"] = orNull(row.cutReason);
  json["fragment"] = row.fragment;
  json["damaged"] = orNull(row.damaged);
  json["likely_continues"] = row.likelyContinues == 0
                                 ? nlohmann::json()
                                 : nlohmann::json(row.likelyContinues);
  return json;
}

std::string ValidUtf8(const std::string &text) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const mail::Utf8Char next = mail::DecodeUtf8(text, at);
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
  m_size = 0;
  if (m_format == ManifestFormat::kCsv) {
    std::string header;
    for (const char *column : kManifestColumns)
      header += (header.empty() ? "" : ",") + std::string(column);
    header += "\r\n";
    if (!Put(header)) {
      error = std::strerror(errno != 0 ? errno : EIO);
      Close();
      return false;
    }
  }
  return true;
}

bool ManifestWriter::Write(const ManifestRow &row) {
  if (m_file == nullptr || m_failed)
    return false;
  if (m_format == ManifestFormat::kCsv)
    return Put(CsvRow(row));
  return Put(ManifestJson(row).dump(-1, ' ', false,
                                    nlohmann::json::error_handler_t::replace) +
             "\n");
}

bool ManifestWriter::Put(const std::string &text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), m_file) != text.size() ||
      std::fflush(m_file) != 0) {
    // A full disk leaves no row half written: the file ends after the last
    // whole row.
    const int reason = errno;
    host::CutBack(m_file, m_size);
    errno = reason;
    m_failed = true;
  } else {
    m_size += text.size();
  }
  return !m_failed;
}

bool ManifestWriter::Close() {
  if (m_file == nullptr)
    return true;
  const bool closed = std::fclose(m_file) == 0;
  m_file = nullptr;
  return closed && !m_failed;
}

} // namespace zervo::write
