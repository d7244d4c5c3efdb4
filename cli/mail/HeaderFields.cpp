// Finding a header field in a message's header section (RFC 5322).
#include "mail/HeaderFields.h"

#include "mail/Text.h"

namespace mail {
namespace {

bool IsWhitespace(char c) { return c == ' ' || c == '\t'; }

// Splits `text` into lines without their line ends. A line end is LF with
// an optional CR before it.
class Lines {
public:
  explicit Lines(std::string_view text) : m_text(text) {}

  // The next line, or false at the end of the text.
  bool Next(std::string_view &line) {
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

  // The next line without taking it.
  bool Peek(std::string_view &line) {
    size_t pos = m_pos;
    bool found = Next(line);
    m_pos = pos;
    return found;
  }

private:
  std::string_view m_text;
  size_t m_pos = 0;
};

// The field name of `line` when it is a field's first line: printable
// characters up to the colon, with the obsolete whitespace before the
// colon allowed. Sets `value` to what follows the colon.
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

bool IsEmptyLine(std::string_view line) { return line.empty() || line == "\r"; }

} // namespace

std::optional<std::string> FindHeaderField(std::string_view message,
                                           std::string_view name) {
  Lines lines(message);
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
