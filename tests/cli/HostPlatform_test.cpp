// The host's charset conversion: known charsets in any case, refused
// names, and an empty text.
#include <gtest/gtest.h>

#include <string>

#include "platform/HostPlatform.h"

namespace {

TEST(HostPlatform, ConvertsKnownCharsetsAndRefusesOthers) {
  std::string out = "kept";
  EXPECT_TRUE(host::ConvertToUtf8("UTF-8", "", out));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(host::ConvertToUtf8("Iso-8859-1", "\xE9", out));
  EXPECT_EQ(out, "kept\u00E9");
  for (const char *unknown : {"", "x-unknown", "utf-8//TRANSLIT", "utf 8"}) {
    std::string refused = "kept";
    EXPECT_FALSE(host::ConvertToUtf8(unknown, "abc", refused)) << unknown;
    EXPECT_EQ(refused, "kept") << unknown;
  }
}

struct Conversion {
  const char *charset;
  std::string bytes;
  const char *utf8;
};

// Mail labels text with the older, smaller charset while writing the
// superset that Windows made usual; both systems read the superset.
TEST(HostPlatform, ReadsTheSupersetsBehindOlderNames) {
  const Conversion cases[] = {
      {"gb2312", "\x86\xB4", "喆"},   // GBK only
      {"EUC-KR", "\x81\x41", "갂"},   // UHC only
      {"Shift_JIS", "\x87\x40", "①"}, // CP932 only
      {"iso-8859-8-i", "\xE0", "א"},
  };
  for (const Conversion &c : cases) {
    std::string out;
    EXPECT_TRUE(host::ConvertToUtf8(c.charset, c.bytes, out)) << c.charset;
    EXPECT_EQ(out, c.utf8) << c.charset;
  }
}

// ISO-2022-JP keeps a shift state; bytes outside it, and a character cut
// off by the end, become U+FFFD without losing what is around them.
TEST(HostPlatform, ReplacesInvalidBytesOfAStatefulCharset) {
  const Conversion cases[] = {
      {"ISO-2022-JP",
       "\x1B$B\x46\x7C\x1B(B a\x80"
       "b",
       "日 a\uFFFDb"},
      {"ISO-2022-JP", "a\x1B$B\x46", "a\uFFFD"},
  };
  for (const Conversion &c : cases) {
    std::string out;
    EXPECT_TRUE(host::ConvertToUtf8(c.charset, c.bytes, out)) << c.bytes;
    EXPECT_EQ(out, c.utf8) << c.bytes;
  }
}

} // namespace
