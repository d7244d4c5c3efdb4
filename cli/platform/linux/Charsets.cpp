// Character set conversion to UTF-8 through iconv.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "platform/HostPlatform.h"

namespace {

// MIME names that iconv does not know, or whose text is, in practice,
// written in a superset that iconv knows under another name. Windows reads
// these through the superset's code page, so both systems read the same
// mail alike. ISO-8859-8-I differs from ISO-8859-8 only in how the text is
// laid out, not in its characters.
struct Alias {
  const char *mime;
  const char *iconvName;
};
// clang-format off
const Alias kAliases[] = {
    {"gb2312",          "GBK"},
    {"gb_2312-80",      "GBK"},
    {"x-gbk",           "GBK"},
    {"euc-cn",          "GBK"},
    {"ks_c_5601-1987",  "CP949"},
    {"euc-kr",          "CP949"},
    {"shift_jis",       "CP932"},
    {"shift-jis",       "CP932"},
    {"sjis",            "CP932"},
    {"x-sjis",          "CP932"},
    {"ms_kanji",        "CP932"},
    {"windows-31j",     "CP932"},
    {"iso-8859-8-i",    "ISO-8859-8"},
    {"x-mac-roman",     "MACINTOSH"},
};
// clang-format on

// The name handed to iconv_open, or "" when the name cannot be one. glibc
// reads suffixes such as "//TRANSLIT" and lists after a comma out of the
// name itself, and an empty name means the locale's charset: a name from a
// message gets none of that.
std::string IconvName(std::string_view charset) {
  if (charset.empty() || charset.size() > 64)
    return "";
  for (char c : charset) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u <= ' ' || u >= 0x7F || c == '/' || c == ',')
      return "";
  }
  // The aliases are kept in lower case.
  std::string lower(charset);
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  for (const Alias &alias : kAliases)
    if (lower == alias.mime)
      return alias.iconvName;
  return std::string(charset);
}

class Converter {
public:
  explicit Converter(const std::string &from)
      : m_cd(iconv_open("UTF-8", from.c_str())) {}
  ~Converter() {
    if (Valid())
      iconv_close(m_cd);
  }
  Converter(const Converter &) = delete;
  Converter &operator=(const Converter &) = delete;

  bool Valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Handle() const { return m_cd; }

private:
  iconv_t m_cd;
};

} // namespace

namespace host {

bool ConvertToUtf8(std::string_view charset, std::string_view bytes,
                   std::string &utf8) {
  std::string name = IconvName(charset);
  if (name.empty())
    return false;
  Converter converter(name);
  if (!converter.Valid())
    return false;

  static const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
  std::string out;
  char buffer[1024];
  char *in = const_cast<char *>(bytes.data());
  size_t inLeft = bytes.size();
  // The last round (in == nullptr) flushes a stateful charset's shift
  // sequence back to its initial state.
  bool flushing = false;
  for (;;) {
    char *outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t done =
        flushing
            ? iconv(converter.Handle(), nullptr, nullptr, &outPtr, &outLeft)
            : iconv(converter.Handle(), &in, &inLeft, &outPtr, &outLeft);
    int error = errno;
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (done != static_cast<size_t>(-1)) {
      if (flushing)
        break;
      flushing = true;
      continue;
    }
    if (error == E2BIG)
      continue;
    if (!flushing && (error == EILSEQ || error == EINVAL)) {
      // An invalid byte, or a character cut off by the end of the text:
      // one replacement character for the byte, then on with the next.
      // Some converters (ISO-2022-CN-EXT after a lone shift-out) take the
      // last byte and still fail: then there is no byte to step over.
      out += kReplacement;
      if (inLeft > 0) {
        ++in;
        --inLeft;
      }
      if (inLeft == 0)
        flushing = true;
      continue;
    }
    break; // nothing else can go wrong on a valid descriptor
  }
  utf8 += out;
  return true;
}

} // namespace host
