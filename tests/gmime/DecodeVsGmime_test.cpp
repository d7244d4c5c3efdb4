// Differential test: mail::DecodeHeaderText against GMime's
// g_mime_utils_header_decode_text on the unstructured header fields of
// packaged test messages (CPython's email tests, enmime's test data) and of
// the real sample folders, and on encoded words generated in many
// charsets. A corpus that is not installed is skipped. The two decoders
// differ on purpose in five ways, each explained and shown in
// KnownDifferences below; any other difference fails.
#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "mail/EncodedWords.h"
#include "mail/HeaderFields.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// GMime set up to read raw 8-bit text as the host does (UTF-8, else
// Windows-1252) and to decode encoded words that touch other text, as the
// host does.
class GmimeEnvironment : public testing::Environment {
public:
  void SetUp() override {
    g_mime_init();
    s_options = g_mime_parser_options_new();
    static const char *fallback[] = {"utf-8", "windows-1252", nullptr};
    g_mime_parser_options_set_fallback_charsets(s_options, fallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(
        s_options, GMIME_RFC_COMPLIANCE_LOOSE);
  }
  void TearDown() override {
    g_mime_parser_options_free(s_options);
    g_mime_shutdown();
  }
  static GMimeParserOptions *s_options;
};
GMimeParserOptions *GmimeEnvironment::s_options = nullptr;
const testing::Environment *const kGmime =
    testing::AddGlobalTestEnvironment(new GmimeEnvironment);

std::string GmimeDecode(const std::string &raw) {
  char *decoded =
      g_mime_utils_header_decode_text(GmimeEnvironment::s_options, raw.c_str());
  std::string text = decoded ? decoded : "";
  g_free(decoded);
  return text;
}

std::string ReplaceAll(std::string text, const std::string &from,
                       const std::string &to) {
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos;
       pos += to.size())
    text.replace(pos, from.size(), to);
  return text;
}

std::string QWord(const std::string &charset, const std::string &bytes) {
  std::string word = "=?" + charset + "?Q?";
  for (char c : bytes) {
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      word += c;
    } else if (c == ' ') {
      word += '_';
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "=%02X", u);
      word += hex;
    }
  }
  return word + "?=";
}

std::string BWord(const std::string &charset, const std::string &bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string word = "=?" + charset + "?B?";
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = 0;
    size_t n = std::min<size_t>(3, bytes.size() - i);
    for (size_t k = 0; k < 3; ++k)
      group = (group << 8) |
              (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; ++k)
      word += k <= n ? kAlphabet[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
  return word + "?=";
}

// The bytes of base64 text (padding and all, as BWord writes it).
std::string DecodeBase64(const std::string &text) {
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const char *alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char *at = c ? std::strchr(alphabet, c) : nullptr;
    if (!at)
      continue;
    bits = (bits << 6) | static_cast<uint32_t>(at - alphabet);
    if ((count += 6) >= 8)
      bytes += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return bytes;
}

// The names of the deliberate differences, as the summaries count them.
const char *const kInvalidBytes = "invalid bytes: U+FFFD, not ?";
const char *const kUndefinedWindows1252 =
    "undefined Windows-1252 bytes: C1 controls, not ?";
const char *const kUnpaddedBase64 = "unpadded base64: decoded, not dropped";
const char *const kNeighbouringWords =
    "neighbouring words: decoded one by one, then joined";
const char *const kKeptWords = "words kept as they stand";

// Anything shaped like an encoded word, well formed or not.
const std::regex kWordShape(R"(=\?[^?\s]+\?[BbQq]\?[^?]*\?=)");

// The deliberate differences. Each names what explains it, given the raw
// value and what each decoder made of it; see KnownDifferences below.
const char *ExplainDifference(const std::string &raw, const std::string &ours,
                              const std::string &theirs) {
  // Bytes that are invalid in an encoded word's charset: U+FFFD here, "?"
  // in GMime.
  if (ReplaceAll(ours, "\uFFFD", "?") == theirs)
    return kInvalidBytes;
  // Raw bytes 0x81 0x8D 0x8F 0x90 0x9D, which Windows-1252 leaves
  // undefined: the C1 control of the same number here (as Windows reads
  // them), "?" in GMime.
  std::string c1 = ours;
  for (const char *control : {"\u0081", "\u008D", "\u008F", "\u0090", "\u009D"})
    c1 = ReplaceAll(c1, control, "?");
  if (c1 == theirs)
    return kUndefinedWindows1252;
  // Base64 without its padding: decoded here, GMime drops the last
  // incomplete group of four.
  std::string padded = raw;
  bool unpadded = false;
  for (std::sregex_iterator it(raw.begin(), raw.end(), kWordShape), end;
       it != end; ++it) {
    std::string word = it->str();
    size_t text = word.find('?', word.find('?', 2) + 1) + 1;
    size_t length = word.size() - 2 - text;
    if ((word[text - 2] == 'b' || word[text - 2] == 'B') && length % 4 != 0) {
      unpadded = true;
      padded = ReplaceAll(padded, word,
                          word.substr(0, word.size() - 2) +
                              std::string(4 - length % 4, '=') + "?=");
    }
  }
  if (unpadded && GmimeDecode(padded) == ours)
    return kUnpaddedBase64;
  // Neighbouring words in one charset: the host decodes each word and
  // joins the bytes. GMime joins the encoded text of neighbours in the same
  // encoding and decodes it at once, which loses what follows a B word
  // that ends in padding, and does not join a B word with a Q word, so a
  // character split between them is lost. With every B word written as a
  // Q word, GMime agrees.
  std::string allQ = raw;
  bool mixed = false;
  for (std::sregex_iterator it(raw.begin(), raw.end(), kWordShape), end;
       it != end; ++it) {
    std::string word = it->str();
    size_t mark = word.find('?', 2);
    if (word[mark + 1] == 'b' || word[mark + 1] == 'B') {
      mixed = true;
      allQ = ReplaceAll(
          allQ, word,
          QWord(word.substr(2, mark - 2), DecodeBase64(word.substr(mark + 3))));
    }
  }
  if (mixed && GmimeDecode(allQ) == ours)
    return kNeighbouringWords;
  // Words kept as they stand (unknown charset, malformed, whitespace in the
  // encoded text), which GMime decodes as best it can. With those words
  // taken out, the rest must agree.
  std::string rest = raw;
  bool kept = false;
  for (std::sregex_iterator it(raw.begin(), raw.end(), kWordShape), end;
       it != end; ++it) {
    if (ours.find(it->str()) != std::string::npos) {
      kept = true;
      rest = ReplaceAll(rest, it->str(), "WORD");
    }
  }
  if (kept && mail::DecodeHeaderText(rest) == GmimeDecode(rest))
    return kKeptWords;
  return nullptr;
}

// Compares the two decoders on every value given to it and reports, when it
// goes, how many it compared and which known differences it met.
class Comparison {
public:
  explicit Comparison(std::string corpus) : m_corpus(std::move(corpus)) {}
  ~Comparison() {
    std::string summary =
        m_corpus + ": " + std::to_string(m_compared) + " values compared";
    for (const auto &known : m_known)
      summary += "; " + known.first + ": " + std::to_string(known.second);
    std::printf("[ compared ] %s\n", summary.c_str());
  }

  void Value(const std::string &raw, const std::string &where) {
    if (raw.find('\0') != std::string::npos)
      return; // GMime reads a C string
    ++m_compared;
    std::string ours = mail::DecodeHeaderText(raw);
    std::string theirs = GmimeDecode(raw);
    if (ours == theirs)
      return;
    if (const char *why = ExplainDifference(raw, ours, theirs)) {
      ++m_known[why];
      return;
    }
    ADD_FAILURE() << where << "\n  raw:   " << raw << "\n  ours:  " << ours
                  << "\n  GMime: " << theirs;
  }

  // Every unstructured field of the message's header section: Subject,
  // Comments, Content-Description, Thread-Topic and the X- fields.
  void Message(const std::string &message, const std::string &where) {
    for (const std::string &name : FieldNames(message)) {
      std::string lower = name;
      for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower == "subject" || lower == "comments" ||
          lower == "content-description" || lower == "thread-topic" ||
          lower.rfind("x-", 0) == 0)
        if (std::optional<std::string> value =
                mail::FindHeaderField(message, name))
          Value(*value, where + ": " + name);
    }
  }

  size_t Compared() const { return m_compared; }

private:
  static std::vector<std::string> FieldNames(const std::string &message) {
    std::vector<std::string> names;
    for (size_t pos = 0; pos < message.size();) {
      size_t end = message.find('\n', pos);
      if (end == std::string::npos)
        end = message.size();
      std::string line = message.substr(pos, end - pos);
      pos = end + 1;
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (line.empty())
        break;
      size_t colon = line.find(':');
      if (line[0] != ' ' && line[0] != '\t' && colon != std::string::npos &&
          colon > 0)
        names.push_back(line.substr(0, colon));
    }
    return names;
  }

  std::string m_corpus;
  size_t m_compared = 0;
  std::map<std::string, size_t> m_known;
};

// The regular files under `folder` whose names match `pattern`, sorted.
std::vector<fs::path> Files(const fs::path &folder, const std::regex &pattern) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end;
       !error && it != end; it.increment(error))
    if (it->is_regular_file() &&
        std::regex_match(it->path().filename().string(), pattern))
      files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

// CPython's email test messages, as Debian's libpython3.x-testsuite
// installs them.
TEST(DecodeVsGmime, CPythonEmailTestMessages) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto &entry : fs::directory_iterator("/usr/lib", error))
    if (entry.path().filename().string().rfind("python3.", 0) == 0)
      for (const fs::path &file : Files(entry.path() / "test/test_email/data",
                                        std::regex("msg_.*\\.txt")))
        files.push_back(file);
  if (files.empty())
    GTEST_SKIP() << "CPython's email test messages are not installed";
  Comparison compare("CPython email tests");
  for (const fs::path &file : files)
    compare.Message(zt::ReadFile(file.string()), file.string());
}

// enmime's test messages (golang-github-jhillyerd-enmime-dev).
TEST(DecodeVsGmime, EnmimeTestMessages) {
  std::vector<fs::path> files =
      Files("/usr/share/gocode/src/github.com/jhillyerd/enmime/testdata",
            std::regex(".*\\.(raw|golden)"));
  if (files.empty())
    GTEST_SKIP() << "enmime's test messages are not installed";
  Comparison compare("enmime tests");
  for (const fs::path &file : files)
    compare.Message(zt::ReadFile(file.string()), file.string());
}

// The messages of the real sample folders, as the engine recovers them.
TEST(DecodeVsGmime, SampleFolderMessages) {
  const std::string samples = ZERVO_SAMPLES_DIR;
  if (!zt::FileExists(samples + "/live-messages.txt"))
    GTEST_SKIP() << "the real sample folders are not beside this checkout";
  Comparison compare("sample folders");
  for (const char *folder :
       {"iped/test_OutlookDBX.dbx", "kde-mailimporter/test4.dbx",
        "dbxoutlookexpress/Inbox.dbx"}) {
    zt::RunResult run =
        zt::RecoverBytesLive(zt::ReadFile(samples + "/" + folder), true);
    for (const auto &file : run.files)
      compare.Message(file.second, std::string(folder) + " " + file.first);
  }
  for (const char *folder :
       {"kde-mailimporter/test1.mbx", "kde-mailimporter/test3.mbx"}) {
    zt::RunResult run =
        zt::RecoverBytes(zt::ReadFile(samples + "/" + folder), "folder.mbx");
    for (const auto &file : run.files)
      compare.Message(file.second, std::string(folder) + " " + file.first);
  }
  EXPECT_GE(compare.Compared(), 32u);
}

// `utf8` in `charset`, through iconv.
std::string Encode(const std::string &utf8, const char *charset) {
  iconv_t cd = iconv_open(charset, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1))
    return "";
  std::string out(utf8.size() * 8 + 16, '\0');
  char *in = const_cast<char *>(utf8.data()), *to = &out[0];
  size_t inLeft = utf8.size(), outLeft = out.size();
  size_t done = iconv(cd, &in, &inLeft, &to, &outLeft);
  if (done != static_cast<size_t>(-1))
    done = iconv(cd, nullptr, nullptr, &to, &outLeft);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1))
    return "";
  out.resize(out.size() - outLeft);
  return out;
}

// Text in the charsets mail uses, each whole in B and Q words, and split
// into two adjacent words of one encoding at every byte, characters and
// shift sequences included.
TEST(DecodeVsGmime, GeneratedEncodedWords) {
  const std::pair<const char *, const char *> texts[] = {
      {"utf-8", "Olá, coração! Ação 💼 “aspas” — fim"},
      {"UTF-7", "Olá, coração! 日本"},
      {"iso-8859-1", "Olá, coração! Ação ÿ"},
      {"ISO-8859-15", "Preço: 10 € (œuvre)"},
      {"windows-1252", "“Preço” – 10 € …"},
      {"iso-8859-2", "Łódź, żółć gęślą"},
      {"windows-1250", "Łódź, żółć gęślą"},
      {"iso-8859-5", "Привет, мир"},
      {"windows-1251", "Привет, мир"},
      {"KOI8-R", "Привет, мир"},
      {"koi8-u", "Привіт, ґанок"},
      {"iso-8859-7", "Καλημέρα κόσμε"},
      {"windows-1253", "Καλημέρα κόσμε"},
      {"iso-8859-9", "Merhaba dünya, ğış"},
      {"iso-8859-8", "שלום עולם"},
      {"windows-1255", "שלום עולם"},
      {"windows-1256", "مرحبا بالعالم"},
      {"iso-8859-13", "Sveiki, ąčęėįšųūž"},
      {"windows-874", "สวัสดีครับ"},
      {"Shift_JIS", "日本語のテキスト、カタカナ"},
      {"euc-jp", "日本語のテキスト"},
      {"ISO-2022-JP", "Re: 日本語のテキスト ok"},
      {"gb2312", "中文测试，你好"},
      {"GBK", "中文测试，喆"},
      {"gb18030", "中文测试 𠀀"},
      {"big5", "中文測試，你好"},
      {"euc-kr", "한국어 테스트"},
  };
  Comparison compare("generated words");
  for (const auto &text : texts) {
    const std::string charset = text.first;
    const std::string bytes = Encode(text.second, text.first);
    ASSERT_FALSE(bytes.empty()) << charset;
    std::string where = charset + " " + text.second;
    compare.Value(BWord(charset, bytes), where);
    compare.Value("Re: " + QWord(charset, bytes) + " (2)", where);
    compare.Value(
        "[list] " + BWord(charset, bytes) + " " + QWord("utf-8", "fim"), where);
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
      std::string head = bytes.substr(0, cut), tail = bytes.substr(cut);
      compare.Value(QWord(charset, head) + " " + QWord(charset, tail), where);
      compare.Value(BWord(charset, head) + "\t " + BWord(charset, tail), where);
    }
  }
}

// Values written by hand for what the generated ones do not reach: text
// and whitespace around words, raw 8-bit text, words inside words.
TEST(DecodeVsGmime, HandWrittenValues) {
  const char *const values[] = {
      "Re: =?utf-8?q?ol=C3=A1?= mundo",
      "=?utf-8?q?a?= x =?utf-8?q?b?=",
      "=?utf-8?q?a?=  b",
      "a  =?utf-8?q?b?=",
      "a  b \t c",
      "x=?utf-8?q?y?=z",
      "=?utf-8?q?why?_not?= =?utf-8?q?a?b?=",
      "=?utf-8?q?a?==?utf-8?q?b?=",
      "(=?utf-8?q?a?=)",
      "\"=?utf-8?q?a?=\"",
      "=?utf-8*pt-BR?q?ol=C3=A1?=",
      "=?UTF-8?Q?=c3=b3?=",
      "=?utf-8?q?a=01b?=",
      "=?utf-8?q?a?= =?iso-8859-1?q?=E9?= =?utf-8?q?=C3?= =?utf-8?q?=A9?=",
      "Católica – “ok”",
      "Cat\xF3lica \x93ok\x94 \x80",
      "\xC3\xB3 \xE9",
      "=?utf-8?q?=C3=A9?= caf\xE9",
  };
  Comparison compare("hand-written values");
  for (const char *value : values)
    compare.Value(value, value);
}

// The known differences, one example each, with what each decoder gives.
TEST(DecodeVsGmime, KnownDifferences) {
  struct Difference {
    const char *raw;
    const char *ours;
    const char *gmime;
    const char *why;
  };
  const Difference differences[] = {
      // A byte invalid in the word's charset: U+FFFD says that something
      // could not be read, where "?" could be the text itself.
      {"=?utf-8?q?a=FFb?=", "a\uFFFDb", "a?b", kInvalidBytes},
      // Raw bytes that Windows-1252 leaves undefined: Windows reads them as
      // the C1 controls of the same number, and so does the host, for the
      // same text to give the same name on both systems.
      {"a\x81-", "a\u0081-", "a?-", kUndefinedWindows1252},
      // Base64 without its padding, which some mailers write: decoded here,
      // where GMime drops the last characters.
      {"=?utf-8?b?w7M?=", "ó", "", kUnpaddedBase64},
      // Neighbouring words in one charset, decoded one by one: a B word
      // with padding followed by another, and a character split between a
      // Q and a B word (which RFC 2047 forbids, but mailers do).
      {"=?utf-8?b?Q2F0w7M=?= =?utf-8?b?bGljYQ==?=", "Católica", "Cató",
       kNeighbouringWords},
      {"=?utf-8?q?Cat=C3?= =?utf-8?b?s2xpY2E=?=", "Católica", "Cat??lica",
       kNeighbouringWords},
      // Words that cannot be read as they are (unknown charset, bad
      // base64, a bad Q escape, whitespace in the encoded text) stay as
      // they stand: a guess at their text is not the text.
      {"=?x-unknown?q?abc?=", "=?x-unknown?q?abc?=", "abc", kKeptWords},
      {"=?utf-8?b?w7Mx2?=", "=?utf-8?b?w7Mx2?=", "ó1", kKeptWords},
      {"=?utf-8?q?a=ZZ?=", "=?utf-8?q?a=ZZ?=", "a=ZZ", kKeptWords},
      {"=?utf-8?q?a b?=", "=?utf-8?q?a b?=", "a b", kKeptWords},
  };
  for (const Difference &d : differences) {
    EXPECT_EQ(mail::DecodeHeaderText(d.raw), d.ours) << d.raw;
    EXPECT_EQ(GmimeDecode(d.raw), d.gmime) << d.raw;
    EXPECT_EQ(ExplainDifference(d.raw, d.ours, d.gmime), d.why) << d.raw;
  }
}

} // namespace
