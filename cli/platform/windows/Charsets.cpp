// Character set conversion to UTF-8 through the Windows code pages: the
// MIME charset name picks a code page, MultiByteToWideChar reads the bytes
// and WideCharToMultiByte writes UTF-8.
#include <windows.h>

#include <climits>
#include <string>

#include "platform/HostPlatform.h"

namespace {

// MIME charset names (lower case) and the code page that reads them. Where
// mail labels a charset with a name whose text is usually written in a
// superset (gb2312 in GBK, euc-kr in UHC, shift_jis in CP932), the row
// names the superset's code page, as the Linux body names it to iconv.
// ISO-8859-8-I differs from ISO-8859-8 only in how the text is laid out,
// not in its characters.
struct CodePageName {
  const char *name;
  UINT codePage;
};
// clang-format off
const CodePageName kCodePages[] = {
    {"utf-8",           65001},
    {"utf8",            65001},
    {"utf-7",           65000},
    {"us-ascii",        20127},
    {"ascii",           20127},
    {"ansi_x3.4-1968",  20127},
    {"iso-8859-1",      28591},
    {"iso8859-1",       28591},
    {"latin1",          28591},
    {"iso-8859-2",      28592},
    {"latin2",          28592},
    {"iso-8859-3",      28593},
    {"iso-8859-4",      28594},
    {"iso-8859-5",      28595},
    {"iso-8859-6",      28596},
    {"iso-8859-7",      28597},
    {"iso-8859-8",      28598},
    {"iso-8859-8-i",    28598},
    {"iso-8859-9",      28599},
    {"iso-8859-13",     28603},
    {"iso-8859-15",     28605},
    {"latin-9",         28605},
    {"windows-1250",    1250},
    {"cp1250",          1250},
    {"windows-1251",    1251},
    {"cp1251",          1251},
    {"windows-1252",    1252},
    {"cp1252",          1252},
    {"windows-1253",    1253},
    {"cp1253",          1253},
    {"windows-1254",    1254},
    {"cp1254",          1254},
    {"windows-1255",    1255},
    {"cp1255",          1255},
    {"windows-1256",    1256},
    {"cp1256",          1256},
    {"windows-1257",    1257},
    {"cp1257",          1257},
    {"windows-1258",    1258},
    {"cp1258",          1258},
    {"windows-874",     874},
    {"tis-620",         874},
    {"iso-8859-11",     874},
    {"koi8-r",          20866},
    {"koi8-u",          21866},
    {"ibm437",          437},
    {"cp437",           437},
    {"ibm850",          850},
    {"cp850",           850},
    {"ibm866",          866},
    {"cp866",           866},
    {"macintosh",       10000},
    {"x-mac-roman",     10000},
    {"shift_jis",       932},
    {"shift-jis",       932},
    {"sjis",            932},
    {"x-sjis",          932},
    {"ms_kanji",        932},
    {"windows-31j",     932},
    {"cp932",           932},
    {"euc-jp",          20932},
    {"iso-2022-jp",     50220}, // read by hand, see ReadIso2022Jp
    {"gb2312",          936},
    {"gb_2312-80",      936},
    {"gbk",             936},
    {"x-gbk",           936},
    {"cp936",           936},
    {"euc-cn",          936},
    {"gb18030",         54936},
    {"big5",            950},
    {"big5-hkscs",      950},
    {"cp950",           950},
    {"euc-kr",          949},
    {"ks_c_5601-1987",  949},
    {"cp949",           949},
    {"iso-2022-kr",     50225},
};
// clang-format on

UINT CodePageOf(std::string_view charset) {
  std::string lower(charset);
  for (char &c : lower)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  for (const CodePageName &row : kCodePages)
    if (lower == row.name)
      return row.codePage;
  return 0;
}

// The characters of `bytes` in code page `codePage`, appended to `wide`.
// Without MB_ERR_INVALID_CHARS an invalid byte becomes the code page's
// replacement character (U+FFFD for UTF-8) and the rest is read on.
bool AppendWide(UINT codePage, std::string_view bytes, std::wstring &wide) {
  if (bytes.empty())
    return true;
  int size = static_cast<int>(bytes.size());
  int count = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (count <= 0)
    return false;
  size_t start = wide.size();
  wide.resize(start + static_cast<size_t>(count));
  MultiByteToWideChar(codePage, 0, bytes.data(), size, &wide[start], count);
  return true;
}

// ISO-2022-JP (RFC 1468), read here because code page 50220 comes with an
// optional part of Windows that wine and some installations lack. The
// escape sequences switch between ASCII (ESC ( B, or JIS-Roman, ESC ( J,
// read as ASCII) and JIS X 0208 (ESC $ @, ESC $ B), whose two-byte
// characters are moved to their Shift_JIS form and read through code page
// 932. As with iconv, an escape sequence not named here passes as text and
// a control character as itself in either mode; an 8-bit byte, or a
// character cut off by the end, is U+FFFD.
bool ReadIso2022Jp(std::string_view bytes, std::wstring &wide) {
  std::string shiftJis; // read through code page 932 before each U+FFFD
  auto replacement = [&] {
    if (!AppendWide(932, shiftJis, wide))
      return false;
    shiftJis.clear();
    wide += L'\xFFFD';
    return true;
  };
  bool twoByte = false;
  for (size_t i = 0; i < bytes.size();) {
    std::string_view escape = bytes.substr(i, 3);
    if (escape == "\x1B(B" || escape == "\x1B(J") {
      twoByte = false;
      i += 3;
      continue;
    }
    if (escape == "\x1B$@" || escape == "\x1B$B") {
      twoByte = true;
      i += 3;
      continue;
    }
    unsigned char j1 = static_cast<unsigned char>(bytes[i]);
    if (j1 >= 0x80) {
      if (!replacement())
        return false;
      ++i;
      continue;
    }
    if (!twoByte || j1 < 0x21 || j1 == 0x7F) {
      shiftJis += static_cast<char>(j1);
      ++i;
      continue;
    }
    unsigned char j2 =
        i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    if (j2 < 0x21 || j2 > 0x7E) {
      if (!replacement())
        return false;
      ++i;
      continue;
    }
    unsigned s1 = (j1 + 1u) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
    unsigned s2 = j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
    shiftJis += static_cast<char>(s1);
    shiftJis += static_cast<char>(s2);
    i += 2;
  }
  return AppendWide(932, shiftJis, wide);
}

constexpr UINT kIso2022Jp = 50220;

} // namespace

namespace host {

bool ConvertToUtf8(std::string_view charset, std::string_view bytes,
                   std::string &utf8) {
  UINT codePage = CodePageOf(charset);
  if (codePage == 0 || bytes.size() > INT_MAX ||
      (codePage != kIso2022Jp && !IsValidCodePage(codePage)))
    return false;
  std::wstring wide;
  if (!(codePage == kIso2022Jp ? ReadIso2022Jp(bytes, wide)
                               : AppendWide(codePage, bytes, wide)))
    return false;
  if (wide.empty())
    return true;
  int wideSize = static_cast<int>(wide.size());
  int utf8Size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, nullptr,
                                     0, nullptr, nullptr);
  if (utf8Size <= 0)
    return false;
  std::string out(static_cast<size_t>(utf8Size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideSize, &out[0], utf8Size,
                      nullptr, nullptr);
  utf8 += out;
  return true;
}

} // namespace host
