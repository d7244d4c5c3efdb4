// libFuzzer target: header text decoding (RFC 2047 encoded words, raw
// 8-bit text). Each input is decoded as it stands, and its bytes after the
// first are decoded once more inside a "B" and a "Q" word whose charset
// label the first byte picks: one of the labels below, known, unknown or
// malformed, or (past the table) the bytes up to the first NUL, so that
// the converters get every byte in every charset. The text must be valid
// UTF-8 and at most kGrowth bytes per byte of the raw text.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "HostChecks.h"
#include "mail/EncodedWords.h"

using namespace fuzzcheck;

namespace {

// The most UTF-8 bytes one raw byte can become: a byte in a word of a
// charset such as TSCII is up to four characters of three bytes each.
constexpr size_t kGrowth = mail::kMaxDecodedBytesPerByte;

const char *const kLabels[] = {"utf-8",
                               "UTF-8*en",
                               "us-ascii",
                               "iso-8859-1",
                               "ISO-8859-8-I",
                               "windows-1252",
                               "koi8-r",
                               "shift_jis",
                               "gb2312",
                               "GB18030",
                               "big5",
                               "BIG5-HKSCS",
                               "euc-kr",
                               "iso-2022-jp",
                               "ISO-2022-CN-EXT",
                               "utf-7",
                               "UTF-16",
                               "utf-16le",
                               "UTF-32BE",
                               "TSCII",
                               "TCVN5712-1",
                               "x-mac-roman",
                               "x-unknown",
                               "utf-8//TRANSLIT",
                               "UTF-8,ascii",
                               "*",
                               "utf-8*",
                               "?"};

std::string Base64(std::string_view bytes) {
  static const char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 |
                       uint32_t(uint8_t(bytes[i + 1])) << 8 |
                       uint8_t(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      out += kDigits[(v >> shift) & 63];
  }
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 |
                       (two ? uint32_t(uint8_t(bytes[i + 1])) << 8 : 0);
    out += kDigits[(v >> 18) & 63];
    out += kDigits[(v >> 12) & 63];
    out += two ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string Q(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += '=';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

void CheckDecoded(std::string_view raw) {
  const std::string text = mail::DecodeHeaderText(raw);
  Require(IsValidUtf8(text), "decoded text is not UTF-8", raw);
  Require(text.size() <= kGrowth * raw.size(),
          "decoded text of " + std::to_string(text.size()) + " bytes", raw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  CheckDecoded(input);
  if (size == 0)
    return 0;

  std::string_view label, bytes = input.substr(1);
  if (data[0] < std::size(kLabels)) {
    label = kLabels[data[0]];
  } else {
    const size_t nul = bytes.find('\0');
    label = bytes.substr(0, nul);
    bytes = nul == std::string_view::npos ? "" : bytes.substr(nul + 1);
  }
  const std::string word = "=?" + std::string(label) + "?";
  // Two words side by side, so that a character split between them is
  // joined, and a word beside raw text.
  const size_t half = bytes.size() / 2;
  CheckDecoded(word + "B?" + Base64(bytes.substr(0, half)) + "?= " + word +
               "b?" + Base64(bytes.substr(half)) + "?=");
  CheckDecoded(word + "Q?" + Q(bytes) + "?=" + std::string(bytes));
  return 0;
}
