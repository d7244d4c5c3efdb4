// Finding a header field in a message's header section (RFC 5322).
#include "mail/HeaderFields.h"

#include "mail/Text.h"

namespace mail {
namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t'; }

bool IsEmptyLine(std::string_view line) { return line.empty() || line == "\r"; }

} // namespace

bool HeaderLines::Next(std::string_view &line) {
  if (m_pos >= m_text.size())
    return false;
  size_t end = m_text.find('\n', m_pos);
  size_t next = end == std::string_view::npos ? m_text.size() : end + 1;
  if (end == std::string_view::npos)
    end = m_text.size();
  else if (end > m_pos && m_text[end - 1] == '\r')
    --end;
  line = m_text.substr(m_pos, end - m_pos);
  m_pos = next;
  return true;
}

bool HeaderLines::Peek(std::string_view &line) {
  size_t pos = m_pos;
  bool found = Next(line);
  m_pos = pos;
  return found;
}

bool SplitField(std::string_view line, std::string_view &fieldName,
                std::string_view &value) {
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return false;
  size_t nameEnd = colon;
  while (nameEnd > 0 && IsWhitespace(line[nameEnd - 1]))
    --nameEnd;
  if (nameEnd == 0)
    return false;
  for (size_t i = 0; i < nameEnd; ++i)
    if (line[i] <= ' ' || line[i] >= 0x7F)
      return false;
  fieldName = line.substr(0, nameEnd);
  value = line.substr(colon + 1);
  return true;
}

std::optional<std::string> FindHeaderField(std::string_view message,
                                           std::string_view name) {
  HeaderLines lines(message);
  std::string_view line;
  while (lines.Next(line)) {
    if (IsEmptyLine(line))
      break;
    std::string_view fieldName, first;
    if (!SplitField(line, fieldName, first) ||
        !EqualsIgnoringCase(fieldName, name))
      continue; // a continuation line is stepped over the same way
    std::string value(first);
    std::string_view next;
    while (lines.Peek(next) && !next.empty() && IsWhitespace(next[0])) {
      value += next;
      lines.Next(next);
    }
    size_t begin = 0;
    while (begin < value.size() && IsWhitespace(value[begin]))
      ++begin;
    size_t end = value.size();
    while (end > begin && (IsWhitespace(value[end - 1]) ||
                           value[end - 1] == '\r' || value[end - 1] == '\n'))
      --end;
    return value.substr(begin, end - begin);
  }
  return std::nullopt;
}

} // namespace mail
