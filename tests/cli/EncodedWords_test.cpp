// Decoding header text: encoded words in the charsets mail uses, their
// joining and malformed forms, raw 8-bit text, and the subjects of a real
// folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "mail/EncodedWords.h"
#include "mail/HeaderFields.h"
#include "support/TestSupport.h"

namespace {

struct TextCase {
  const char *raw;
  const char *text;
};

void ExpectDecoded(const std::vector<TextCase> &cases) {
  for (const TextCase &c : cases)
    EXPECT_EQ(mail::DecodeHeaderText(c.raw), c.text) << c.raw;
}

TEST(EncodedWords, DecodesEveryCharsetInBothEncodings) {
  ExpectDecoded({
      {"=?utf-8?Q?Cat=C3=B3lica?=", "Católica"},
      {"=?UTF-8?B?Q2F0w7NsaWNh?=", "Católica"},
      {"=?iso-8859-1?q?Andr=E9?=", "André"},
      {"=?ISO-8859-1?B?QW5kcuk=?=", "André"},
      {"=?ISO-8859-2?Q?=A3=F3d=BC?=", "Łódź"},
      {"=?iso-8859-2?b?o/NkvA==?=", "Łódź"},
      // 0xA4 is the euro sign in Latin-9, the currency sign in Latin-1.
      {"=?iso-8859-15?q?=A4uro?=", "€uro"},
      {"=?iso-8859-1?q?=A4uro?=", "¤uro"},
      {"=?windows-1251?Q?=CF=F0=E8=E2=E5=F2?=", "Привет"},
      {"=?Windows-1251?B?z/Do4uXy?=", "Привет"},
      {"=?windows-1252?Q?=93=80=94?=", "“€”"},
      {"=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=", "Привет"},
      {"=?koi8-r?B?8NLJ18XU?=", "Привет"},
      {"=?Shift_JIS?B?k/qWe4zq?=", "日本語"},
      {"=?shift_jis?Q?=93=FA=96=7B=8C=EA?=", "日本語"},
      {"=?GB2312?B?1tDOxA==?=", "中文"},
      {"=?Big5?B?pKSk5Q==?=", "中文"},
      {"=?ISO-2022-JP?B?GyRCRnxLXDhsGyhC?=", "日本語"},
      // Shifts between ASCII and JIS X 0208, rows on both sides of 0x5E.
      {"=?iso-2022-jp?B?UmU6IBskQkVsNX4kTk9TYCEbKEIgb2s=?=",
       "Re: 東京の腕燹 ok"},
      {"=?EUC-KR?B?x9Gxub7u?=", "한국어"},
      {"=?us-ascii?q?plain?=", "plain"},
  });
}

TEST(EncodedWords, JoinsAdjacentWordsAndKeepsOtherText) {
  ExpectDecoded({
      {"Re: =?utf-8?q?ol=C3=A1?= mundo", "Re: olá mundo"},
      {"=?utf-8?q?a?= =?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?= \t  =?iso-8859-1?q?b?=", "ab"},
      // The whitespace a folded line kept is linear whitespace too.
      {"=?utf-8?q?a?=\r\n =?utf-8?q?b?=", "ab"},
      {"=?utf-8?q?a?= x =?utf-8?q?b?=", "a x b"},
      {"=?utf-8?q?a_b?=", "a b"},
      {"=?utf-8?q?a=5F_b?=", "a_ b"},
      {"=?utf-8?b?X18=?=", "__"},
      // A character split between two words comes out whole.
      {"=?utf-8?q?Cat=C3?= =?utf-8?q?=B3lica?=", "Católica"},
      {"=?utf-8?b?w6?= =?UTF-8?Q?=A3o?=", "ão"},
      {"=?utf-8*pt-BR?q?ol=C3=A1?=", "olá"},
      {"=?utf-8?q?=c3=b3?=", "ó"},
      {"=?utf-8?b?w7M?=", "ó"}, // padding left out
      {"=?utf-8?q?"
       "?=",
       ""}, // "??=" would be a trigraph
      {"x=?utf-8?q?y?=z", "xyz"},
      {"=?utf-8?q?why?_not?=", "why? not"},
      {"=?utf-8?q?a=01b?=", "a\x01"
                            "b"},
      {"", ""},
  });
}

TEST(EncodedWords, KeepsMalformedAndUnknownWordsAsTheyStand) {
  ExpectDecoded({
      {"=?utf-8?b?w7*M?=", "=?utf-8?b?w7*M?="},
      {"=?utf-8?b?w7Mx2?=", "=?utf-8?b?w7Mx2?="},
      {"=?utf-8?b?w7=M?=", "=?utf-8?b?w7=M?="},
      {"=?utf-8?q?a=ZZ?=", "=?utf-8?q?a=ZZ?="},
      {"=?utf-8?q?a=4?=", "=?utf-8?q?a=4?="},
      {"=?utf-8?q?abc", "=?utf-8?q?abc"},
      {"=?utf-8?x?abc?=", "=?utf-8?x?abc?="},
      {"=??q?abc?=", "=??q?abc?="},
      {"=?*en?q?abc?=", "=?*en?q?abc?="},
      {"=?utf-8?q?a b?=", "=?utf-8?q?a b?="},
      {"=?x-unknown?q?abc?=", "=?x-unknown?q?abc?="},
      {"=?utf-8//TRANSLIT?q?abc?=", "=?utf-8//TRANSLIT?q?abc?="},
      // The whitespace beside a word kept as it stands is kept too.
      {"=?x-unknown?q?a?= =?utf-8?q?b?=", "=?x-unknown?q?a?= b"},
      {"=?utf-8?q?a=ZZ?= =?utf-8?q?b?=", "=?utf-8?q?a=ZZ?= b"},
      // A malformed start does not hide the word after it.
      {"=?=?utf-8?q?b?=", "=?b"},
  });
}

TEST(EncodedWords, InvalidBytesInTheCharsetBecomeReplacementCharacters) {
  ExpectDecoded({
      {"=?utf-8?q?a=FFb?=", "a\uFFFDb"},
      {"=?utf-8?q?ab=C3?=", "ab\uFFFD"},
      // Forms that glibc's UTF-8 converter lets through: past U+10FFFF,
      // five bytes long.
      {"=?utf-8?b?9JCAgA==?=", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"=?utf-8?q?=F8=B2=B2=B2=B2x?=", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"
                                       "x"},
  });
}

TEST(EncodedWords, ReadsRawTextAsUtf8OrElseWindows1252) {
  ExpectDecoded({
      {"Católica – “ok”", "Católica – “ok”"},
      {"Cat\xF3lica \x93ok\x94 \x80", "Católica “ok” €"},
      // Each byte on its own: valid UTF-8 beside a Windows-1252 byte.
      {"ó \xE9", "ó é"},
      // Bytes Windows-1252 leaves undefined, overlong forms, surrogates.
      {"\x81\x8D", "\u0081\u008D"},
      {"\xC0\xAF", "À¯"},
      {"\xED\xA0\x80", "í\u00A0€"},
      {"\xC3", "Ã"},
  });
}

// A damaged value full of word starts, none of which ends until the last:
// each start must not search the rest of the value again.
TEST(EncodedWords, DamagedValueTakesTimeInProportionToItsLength) {
  std::string value;
  for (int i = 0; i < 100000; ++i)
    value += "=?a?q?x";
  value += "?=";
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mail::DecodeHeaderText(value), value);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// The 28 messages of a real Outlook Express folder, found by the live scan:
// most subjects are UTF-8 in "Q" words, folded over several lines.
TEST(EncodedWords, DecodesTheSubjectsOfARealFolder) {
  std::string path =
      std::string(ZERVO_SAMPLES_DIR) + "/iped/test_OutlookDBX.dbx";
  if (!zt::FileExists(path))
    GTEST_SKIP() << "the real sample folders are not beside this checkout";
  zt::RunResult run = zt::RecoverBytesLive(zt::ReadFile(path), true);
  ASSERT_EQ(run.files.size(), 28u);
  std::vector<std::string> subjects;
  for (const auto &file : run.files) {
    std::optional<std::string> raw =
        mail::FindHeaderField(file.second, "Subject");
    ASSERT_TRUE(raw) << file.first;
    subjects.push_back(mail::DecodeHeaderText(*raw));
    EXPECT_EQ(subjects.back().find("=?"), std::string::npos) << *raw;
  }
  auto has = [&](const std::string &subject) {
    return std::find(subjects.begin(), subjects.end(), subject) !=
           subjects.end();
  };
  for (const char *subject :
       {"Fw: Católica EAD - Novidades Atualizadas: Rematrícula",
        "Fw: Católica EAD – “Rematrícula” foi criada",
        "Fw: LINGUAGEM DE PROGRAMAÇÃO CRIATIVA - GEE01I0339 - Novidades: "
        "Encerramento do Módulo",
        "Fw: MARCUS, encerramos mais um módulo! 🎓", "Mensagem teste"})
    EXPECT_TRUE(has(subject)) << subject;
}

} // namespace
