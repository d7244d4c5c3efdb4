// What the host tells of a message's bytes (see Integrity.h).
#include "write/Integrity.h"

#include <cstdio>
#include <cstring>

#include "mail/Text.h"

namespace zervo::write {

namespace {

// RFC 5322's limit of a line, line end not counted.
constexpr size_t kMaxLine = 998;

// Fields of a message's header that a body part's header does not have.
const char *const kMessageFields[] = {
    "From",       "Date",     "Subject",     "To",          "Cc",
    "Message-ID", "Received", "Return-Path", "MIME-Version"};

// The field name of `line` when it is a header field, else empty.
std::string_view FieldName(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && line[i] > ' ' && line[i] < 0x7F && line[i] != ':')
    ++i;
  const size_t nameEnd = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
    ++i;
  if (nameEnd == 0 || i >= line.size() || line[i] != ':')
    return std::string_view();
  return line.substr(0, nameEnd);
}

} // namespace

bool StartsAsMessage(std::string_view head) {
  // Up to the first NUL: a header section that damage ended is judged by
  // what is left of it.
  head = head.substr(0, head.find('\0'));
  bool first = true, messageField = false;
  for (size_t at = 0; at < head.size();) {
    size_t end = head.find('\n', at);
    const size_t next = end == std::string_view::npos ? head.size() : end + 1;
    if (end == std::string_view::npos)
      end = head.size();
    std::string_view line = head.substr(at, end - at);
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    if (line.empty())
      break; // the end of the header section
    if (line.size() > kMaxLine)
      return false;
    const bool folded = line[0] == ' ' || line[0] == '\t';
    const std::string_view name = folded ? std::string_view() : FieldName(line);
    if (name.empty() && (first || !folded))
      return false;
    for (const char *field : kMessageFields)
      if (mail::EqualsIgnoringCase(name, field))
        messageField = true;
    first = false;
    at = next;
  }
  return messageField;
}

void NulRuns::Add(const char *data, size_t size) {
  const char *const end = data + size;
  for (const char *p = data; p < end;) {
    if (!m_inRun) {
      p = static_cast<const char *>(std::memchr(p, 0, size_t(end - p)));
      if (p == nullptr)
        break;
      m_inRun = true;
      m_runFrom = m_at + uint64_t(p - data);
    }
    while (p < end && *p == '\0')
      ++p;
    if (p < end)
      Close(m_at + uint64_t(p - data));
  }
  m_at += size;
}

void NulRuns::End() {
  if (m_inRun)
    Close(m_at);
}

void NulRuns::Close(uint64_t end) {
  m_inRun = false;
  const uint64_t length = end - m_runFrom;
  ++m_count;
  m_bytes += length;
  if (m_listed.size() < kListed)
    m_listed.emplace_back(m_runFrom, length);
}

std::string CutReason(const MessageEnding &ending, bool pastEnd) {
  if (ending.how == MessageEnd::SourceEnd || pastEnd)
    return "it runs past the end of the source";
  if (ending.how != MessageEnd::Broken)
    return std::string();
  char at[32];
  std::snprintf(at, sizeof(at), "0x%llX",
                static_cast<unsigned long long>(ending.at));
  const char *rule = "";
  switch (ending.rule) {
  case EndRule::None:
    break;
  case EndRule::SelfOffset:
    rule = "the next block's stored offset does not name its place";
    break;
  case EndRule::DataPastBlock:
    rule = "the next block's data do not fit it";
    break;
  case EndRule::BlockSize:
    rule = "the next block's size is 0 or over 1 MiB";
    break;
  case EndRule::BodyLength:
    rule = "the next block's body length is not 0x200";
    break;
  case EndRule::TextPastBody:
    rule = "the next block holds more text than its body";
    break;
  case EndRule::Loop:
    rule = "the next offset leads back into the chain";
    break;
  case EndRule::OutOfRange:
    rule = "the next offset names no position";
    break;
  case EndRule::RecordHeader:
    rule = "another record's header stands inside its data";
    break;
  }
  return std::string("broken at ") + at + (*rule ? ": " : "") + rule;
}

std::string DamageText(const NulRuns &runs, uint64_t unreadableBytes) {
  if (runs.Count() == 0)
    return unreadableBytes == 0
               ? std::string()
               : Grouped(unreadableBytes) + " unreadable bytes";
  std::string text;
  for (size_t i = 0; i < runs.Listed().size(); ++i) {
    const auto &[from, length] = runs.Listed()[i];
    text += (i == 0 ? "" : ", ") + Grouped(length) +
            (i == 0 ? (length == 1 ? " zero byte" : " zero bytes") : "") +
            " at " + Grouped(from);
  }
  const size_t more = runs.Count() - runs.Listed().size();
  if (more != 0)
    text += " and " + std::to_string(more) +
            (more == 1 ? " more run" : " more runs");
  return text;
}

std::string FragmentName(uint64_t offset) {
  char name[48];
  std::snprintf(name, sizeof(name), "Fragment at 0x%llX",
                static_cast<unsigned long long>(offset));
  return name;
}

std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t i = digits.size(); i > 3; i -= 3)
    digits.insert(i - 3, ",");
  return digits;
}

} // namespace zervo::write
