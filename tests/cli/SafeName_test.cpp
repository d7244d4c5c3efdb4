// File names made from header text: refused characters, the ends, device
// names, and the length cut in both styles.
#include <gtest/gtest.h>

#include <string>

#include "naming/MessageNames.h"
#include "naming/SafeName.h"

namespace {

using naming::MakeSafeName;
using naming::NameStyle;

std::string Repeat(const std::string &s, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i)
    out += s;
  return out;
}

struct NameCase {
  std::string text;
  std::string name;
};

TEST(SafeName, ReplacesWhatFileSystemsRefuseAndTrimsTheEnds) {
  const NameCase cases[] = {
      {"Re: a/b\\c*d?e\"f<g>h|i", "Re_ a_b_c_d_e_f_g_h_i"},
      {std::string("a\0b\tc\x1F"
                   "d\x7F"
                   "e",
                   9),
       "a_b_c_d_e"},
      // C1 controls (the holes of Windows-1252 decode to them) are
      // controls too; other non-ASCII characters are kept.
      {"Olá \u0085 日本 😀 \u00A0", "Olá _ 日本 😀 \u00A0"},
      {"\u0080a\u0081\u008D\u008F\u0090\u009D", "_a_____"},
      // Bidirectional controls: "Invoice\u202Etxt.exe" would show as
      // "Invoiceexe.txt".
      {"Invoice\u202Etxt.exe", "Invoice_txt.exe"},
      {"\u202A\u202B\u202C\u202D a \u2066\u2067\u2068\u2069", "____ a ____"},
      {"\u2029\u206A", "\u2029\u206A"},
      // Bytes that are not UTF-8: lone continuation, overlong, surrogate,
      // cut-off sequence, past U+10FFFF.
      {"a\x80"
       "b\xC0\xAF"
       "c\xED\xA0\x80"
       "d\xE2\x82"
       "e\xF4\x90\x80\x80",
       "a_b__c___d__e____"},
      {"  ..Report. . ", "Report"},
      {" .x.y. ", "x.y"},
      {"", ""},
      {" . .. ", ""},
  };
  for (const NameCase &c : cases)
    for (NameStyle style : {NameStyle::Posix, NameStyle::Windows})
      EXPECT_EQ(MakeSafeName(c.text, style, 0), c.name) << c.text;
}

TEST(SafeName, MarksDeviceNames) {
  const NameCase cases[] = {
      {"CON", "CON_"},
      {"nul.txt", "nul_.txt"},
      {"Aux", "Aux_"},
      {"prn.a.b", "prn_.a.b"},
      {"com1", "com1_"},
      {"LPT9.eml", "LPT9_.eml"},
      {"CON .txt", "CON_ .txt"},
      {"  NUL  ", "NUL_"},
      {"..con", "con_"},
      {"CONSOLE", "CONSOLE"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"xNUL", "xNUL"},
      {"a.CON", "a.CON"},
      {"CON-1", "CON-1"},
      // Windows keeps these too: the console's own names, and COM and LPT
      // with a superscript digit.
      {"CONIN$", "CONIN$_"},
      {"conout$.txt", "conout$_.txt"},
      {"COM\u00B9", "COM\u00B9_"},
      {"com\u00B2.eml", "com\u00B2_.eml"},
      {"LPT\u00B3", "LPT\u00B3_"},
      {"LPT\u00B9 ", "LPT\u00B9_"},
      {"COM\u2074", "COM\u2074"},
      {"CONIN", "CONIN"},
      {"CONOUT$$", "CONOUT$$"},
  };
  for (const NameCase &c : cases)
    for (NameStyle style : {NameStyle::Posix, NameStyle::Windows})
      EXPECT_EQ(MakeSafeName(c.text, style, 0), c.name) << c.text;
}

struct CutCase {
  const char *what;
  std::string text;
  NameStyle style;
  size_t reserve;
  std::string name;
};

TEST(SafeName, CutsBetweenCharactersToFitWithTheReserve) {
  const CutCase cases[] = {
      {"ASCII", Repeat("a", 300), NameStyle::Posix, 0, Repeat("a", 255)},
      {"ASCII with reserve", Repeat("a", 300), NameStyle::Windows, 9,
       Repeat("a", 246)},
      {"fits exactly", Repeat("a", 246), NameStyle::Posix, 9, Repeat("a", 246)},
      // 245 bytes hold 122 two-byte characters and half of another.
      {"two-byte UTF-8", Repeat("é", 200), NameStyle::Posix, 10,
       Repeat("é", 122)},
      {"one UTF-16 unit each", Repeat("é", 300), NameStyle::Windows, 10,
       Repeat("é", 245)},
      {"three-byte UTF-8", Repeat("日", 100), NameStyle::Posix, 0,
       Repeat("日", 85)},
      // An emoji is four bytes and two UTF-16 units (a surrogate pair).
      {"emoji in bytes", Repeat("😀", 100), NameStyle::Posix, 0,
       Repeat("😀", 63)},
      {"emoji in UTF-16 units", Repeat("😀", 200), NameStyle::Windows, 0,
       Repeat("😀", 127)},
      {"emoji after an odd start", "a" + Repeat("😀", 200), NameStyle::Windows,
       1, "a" + Repeat("😀", 126)},
      {"trailing space left by the cut", Repeat("a", 250) + " .b",
       NameStyle::Posix, 3, Repeat("a", 250)},
      {"no room at all", "abc", NameStyle::Posix, 255, ""},
      {"reserve past the limit", "abc", NameStyle::Windows, 1000, ""},
      // The mark of a device name must fit as well; without room for it the
      // name is cut short of the device name.
      {"device mark pushes the extension out", "CON.txt", NameStyle::Posix, 250,
       "CON_"},
      {"no room for the device mark", "CON.txt", NameStyle::Windows, 252, "CO"},
  };
  for (const CutCase &c : cases)
    EXPECT_EQ(MakeSafeName(c.text, c.style, c.reserve), c.name) << c.what;
}

// The names of one folder: a subject used again resumes after its last
// name, a name released is tried again, and what is remembered stays
// bounded however many messages are named: a stem forgotten starts again
// from its plain name (the folder tells which are taken), a stem in use is
// never forgotten.
TEST(NameSequence, ResumesSubjectsInUseAndForgetsTheRest) {
  naming::NameSequence names(NameStyle::Posix);
  auto take = [&](const std::string &subject, uint32_t number) {
    std::string name = names.First(subject, number);
    names.Taken();
    return name;
  };
  EXPECT_EQ(take("Hot", 1), "Hot.eml");
  EXPECT_EQ(take("Hot", 2), "Hot(1).eml");
  EXPECT_EQ(names.First("Hot", 3), "Hot(2).eml");
  EXPECT_EQ(names.Next(), "Hot(3).eml");
  names.Taken();
  EXPECT_EQ(take("", 4), "Email 4.eml");
  EXPECT_EQ(take("Once", 5), "Once.eml");

  const size_t many = 3 * naming::NameSequence::kStemsKept;
  for (uint32_t n = 6; n < 6 + many; ++n) {
    take("", n);
    if (n % 1000 == 0)
      take("Hot", n);
  }
  EXPECT_EQ(names.First("Hot", 1),
            "Hot(" + std::to_string(4 + many / 1000) + ").eml");
  EXPECT_EQ(names.First("Once", 1), "Once.eml") << "forgotten";
  EXPECT_EQ(names.First("", 4), "Email 4.eml") << "forgotten";

  names.First("Hot", 1);
  names.Taken();
  names.Released();
  EXPECT_EQ(names.First("Hot", 1),
            "Hot(" + std::to_string(4 + many / 1000) + ").eml");
}

} // namespace
