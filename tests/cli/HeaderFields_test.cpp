// Finding header fields: names in any case, folding, line ends, and the end
// of the header section.
#include <gtest/gtest.h>

#include "mail/HeaderFields.h"

namespace {

// One lookup: the message text, the field name asked for, and the value expected, with
// std::nullopt when no field of that name may be found; what names the case when it fails.
struct FieldCase {
  const char *what;
  std::string message;
  const char *name;
  std::optional<std::string> value;
};

// A value must come from the first field of the name in the header section, its folded lines
// joined with their whitespace kept and both ends trimmed.
TEST(HeaderFields, FindsTheFirstFieldOfTheName) {
  // CRLF and LF line ends are mixed; a line with no colon is passed over, not taken as the
  // header's end.
  const FieldCase cases[] = {
      {"any case", "subJECT: Hi\r\n\r\nbody", "Subject", "Hi"},
      {"first of two", "Subject: one\r\nSubject: two\r\n\r\n", "subject",
       "one"},
      {"name is whole", "Subject-Line: no\r\nSubject: yes\r\n\r\n", "Subject",
       "yes"},
      {"CRLF folding keeps the whitespace",
       "Subject: a\r\n b\r\n\tc\r\nTo: x\r\n\r\n", "Subject", "a b\tc"},
      {"LF folding", "To: x\nSubject: a\n  b\n\nbody", "Subject", "a  b"},
      {"value on the continuation", "Subject:\r\n   late\r\n\r\n", "Subject",
       "late"},
      {"whitespace trimmed at both ends", "Subject: \t a b \t\r\n\r\n",
       "Subject", "a b"},
      {"empty value", "Subject:\r\nTo: x\r\n\r\n", "Subject", ""},
      {"no body, no final line end", "To: x\r\nSubject: last", "Subject",
       "last"},
      {"obsolete space before the colon", "Subject : old\r\n\r\n", "Subject",
       "old"},
      {"a line that is no field", "From a@b Mon Jan 1\nSubject: s\n\n",
       "Subject", "s"},
      {"field text inside a continuation",
       "X-A: a\r\n Subject: no\r\nSubject: yes\r\n\r\n", "Subject", "yes"},
      {"only in the body", "To: x\r\n\r\nSubject: body\r\n", "Subject",
       std::nullopt},
      {"LF empty line ends the header", "To: x\n\nSubject: body\n", "Subject",
       std::nullopt},
      {"absent", "To: x\r\n\r\n", "Subject", std::nullopt},
      {"empty message", "", "Subject", std::nullopt},
  };
  // The std::optional values are compared, so an empty value ("") and no field (nullopt) stay
  // apart.
  for (const FieldCase &c : cases)
    EXPECT_EQ(mail::FindHeaderField(c.message, c.name), c.value) << c.what;
}

} // namespace
