// A subject as a row shows it: one line, nothing a terminal would act on.
#include <gtest/gtest.h>

#include <string>

#include "report/RowText.h"

namespace {

TEST(RowText, ControlCharactersBecomeSpacesOrReplacementCharacters) {
  const struct {
    std::string text;
    std::string row;
  } cases[] = {
      {"plain – “text” 日本", "plain – “text” 日本"},
      {"", ""},
      // The whitespace controls a folded or encoded subject carries.
      {"two\r\nlines\tand\vmore\f", "two  lines and more "},
      // An escape sequence, a bell, NUL, DEL and the C1 controls (the
      // undefined Windows-1252 bytes decode to them, CSI among them).
      {"\x1B]0;title\x07", "\uFFFD]0;title\uFFFD"},
      {std::string("a\0b\x7F", 4), "a\uFFFDb\uFFFD"},
      {"\u0081\u009B31m\u009F", "\uFFFD\uFFFD31m\uFFFD"},
      // The characters just past the control ranges stay.
      {"\u00A0\u00BF ~", "\u00A0\u00BF ~"},
      // Bytes that are not UTF-8.
      {"\xC2\xFF\x80", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(report::RowText(c.text), c.row) << c.text;
}

} // namespace
