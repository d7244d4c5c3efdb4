// Finding a header field in a message's header section (RFC 5322).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mail {

// The raw value of the first field named `name` (any case) in the header
// section of `message`: the lines up to the first empty line, or the whole
// message when it has none. Lines end in CR LF or LF; the last may have no
// line end. A folded value is unfolded by removing each line break and
// keeping the whitespace that begins the next line; the whitespace after
// the colon and at the end of the value is removed. Encoded words are left
// as they are (DecodeHeaderText reads them). Lines that are not fields (an
// mbox "From " line, damage) are stepped over. nullopt when no field has
// that name.
std::optional<std::string> FindHeaderField(std::string_view message,
                                           std::string_view name);

// The lines of a header section, without their line ends: a line end is LF
// with an optional CR before it; the last line may have none.
class HeaderLines {
public:
  explicit HeaderLines(std::string_view text) : m_text(text) {}
  // The next line; false at the end of the text.
  bool Next(std::string_view &line);
  // The next line without taking it.
  bool Peek(std::string_view &line);

private:
  std::string_view m_text;
  size_t m_pos = 0;
};

// When `line` is a field's first line: its name (printable characters up
// to the colon, the obsolete whitespace before the colon allowed) and what
// follows the colon.
bool SplitField(std::string_view line, std::string_view &fieldName,
                std::string_view &value);

} // namespace mail
