// What the host tells of a message's bytes (see Integrity.h).
#include "write/Integrity.h"

#include <cstdio>
#include <cstring>

#include "mail/HeaderFields.h"
#include "mail/Text.h"

namespace zervo::write {

namespace {

// RFC 5322's limit of a line, line end not counted.
constexpr size_t kMaxLine = 998;

// Fields of a message's header that a body part's header does not have.
const char *const kMessageFields[] = {
    "From",       "Date",     "Subject",     "To",          "Cc",
    "Message-ID", "Received", "Return-Path", "MIME-Version"};

} // namespace

bool StartsAsMessage(std::string_view head) {
  // Up to the first NUL: a header section that damage ended is judged by
  // what is left of it.
  head = head.substr(0, head.find('\0'));
  bool first = true, messageField = false;
  mail::HeaderLines lines(head);
  for (std::string_view line; lines.Next(line);) {
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1); // a last line cut after its CR
    if (line.empty())
      break; // the end of the header section
    if (line.size() > kMaxLine)
      return false;
    const bool folded = line[0] == ' ' || line[0] == '\t';
    std::string_view name, value;
    if (!folded && !mail::SplitField(line, name, value))
      name = std::string_view();
    if (name.empty() && (first || !folded))
      return false;
    for (const char *field : kMessageFields)
      if (mail::EqualsIgnoringCase(name, field))
        messageField = true;
    first = false;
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

Wholeness DecideWholeness(bool fragment, const MessageEnding &ending,
                          bool pastEnd, const NulRuns &nuls,
                          uint64_t unreadableBytes) {
  if (fragment)
    return Wholeness::Fragment;
  if (pastEnd || ending.how == MessageEnd::SourceEnd ||
      ending.how == MessageEnd::Broken)
    return Wholeness::Cut;
  if (nuls.Count() != 0 || unreadableBytes != 0)
    return Wholeness::Damaged;
  return Wholeness::Whole;
}

std::string FragmentName(uint64_t offset) {
  char name[48];
  std::snprintf(name, sizeof(name), "Fragment at 0x%llX",
                static_cast<unsigned long long>(offset));
  return name;
}

} // namespace zervo::write
