// Decoding unstructured header text (RFC 2047 encoded words) to UTF-8.
#include "mail/EncodedWords.h"

#include <cstdint>
#include <vector>

#include "platform/HostPlatform.h"

#include "mail/Text.h"

namespace mail {
namespace {

bool IsLinearWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  c = AsciiLower(c);
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  return -1;
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z')
    return c - 'A';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 26;
  if (c >= '0' && c <= '9')
    return c - '0' + 52;
  if (c == '+')
    return 62;
  if (c == '/')
    return 63;
  return -1;
}

// Base64 as RFC 2045 writes it; the padding may be missing (some mailers
// drop it) but may not stand anywhere else than at the end.
bool DecodeB(std::string_view text, std::string &bytes) {
  size_t end = text.size();
  size_t padding = 0;
  while (end > 0 && text[end - 1] == '=' && padding < 2) {
    --end;
    ++padding;
  }
  if (end % 4 == 1 || (padding > 0 && (end + padding) % 4 != 0))
    return false;
  uint32_t bits = 0;
  int count = 0;
  for (size_t i = 0; i < end; ++i) {
    int value = Base64Value(text[i]);
    if (value < 0)
      return false;
    bits = (bits << 6) | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return true;
}

// The "Q" encoding: "_" is a space, "=XX" a byte in hexadecimal, every
// other character itself.
bool DecodeQ(std::string_view text, std::string &bytes) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      bytes += ' ';
    } else if (c == '=') {
      if (i + 2 >= text.size())
        return false;
      int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high < 0 || low < 0)
        return false;
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += c;
    }
  }
  return true;
}

// One piece of the header text: plain text, or an encoded word with its
// charset and decoded bytes.
struct Piece {
  Piece() = default;
  explicit Piece(std::string_view text) : raw(text) {}

  std::string_view raw;
  bool word = false;
  std::string_view charset; // words only, without the language suffix
  std::string bytes;        // words only
};

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ' ||
         static_cast<unsigned char>(c) == 0x7F;
}

// Splits header text into plain text and encoded words. The places where
// words may start are tried in order, and the searches for a word's end
// ("?=") and for a blank inside it remember their last answer, so that a
// damaged value full of "=?" costs time in proportion to its length.
class WordScanner {
public:
  explicit WordScanner(std::string_view text) : m_text(text) {}

  std::vector<Piece> Split() {
    std::vector<Piece> pieces;
    size_t textStart = 0, pos = 0;
    while ((pos = m_text.find("=?", pos)) != std::string_view::npos) {
      Piece word;
      size_t end = ReadWord(pos, word);
      if (end == 0) {
        ++pos;
        continue;
      }
      if (pos > textStart)
        pieces.emplace_back(m_text.substr(textStart, pos - textStart));
      pieces.push_back(std::move(word));
      pos = textStart = end;
    }
    if (textStart < m_text.size())
      pieces.emplace_back(m_text.substr(textStart));
    return pieces;
  }

private:
  // Reads the encoded word that starts at `start` ("=?"). Returns its end,
  // or 0 when no well-formed word starts there. The encoded text ends at
  // the first "?=" (a "?" before it is text, as other decoders read it)
  // and holds no whitespace or control character.
  size_t ReadWord(size_t start, Piece &word) {
    size_t charsetStart = start + 2;
    size_t charsetEnd = m_text.find('?', charsetStart);
    if (charsetEnd == std::string_view::npos ||
        charsetEnd + 3 > m_text.size() || m_text[charsetEnd + 2] != '?')
      return 0;
    std::string_view charset =
        m_text.substr(charsetStart, charsetEnd - charsetStart);
    for (char c : charset)
      if (IsBlankOrControl(c) || static_cast<unsigned char>(c) > 0x7F)
        return 0;
    charset = charset.substr(0, charset.find('*')); // RFC 2231 language
    if (charset.empty())
      return 0;
    char encoding = AsciiLower(m_text[charsetEnd + 1]);
    size_t textStart = charsetEnd + 3;
    size_t textEnd = Next(m_close, textStart,
                          [&](size_t from) { return m_text.find("?=", from); });
    size_t blank = Next(m_blank, textStart, [&](size_t from) {
      while (from < m_text.size() && !IsBlankOrControl(m_text[from]))
        ++from;
      return from;
    });
    if (textEnd == std::string_view::npos || blank < textEnd)
      return 0;
    std::string_view encoded = m_text.substr(textStart, textEnd - textStart);
    std::string bytes;
    bool decoded = encoding == 'b'   ? DecodeB(encoded, bytes)
                   : encoding == 'q' ? DecodeQ(encoded, bytes)
                                     : false;
    if (!decoded)
      return 0;
    size_t end = textEnd + 2;
    word.raw = m_text.substr(start, end - start);
    word.word = true;
    word.charset = charset;
    word.bytes = std::move(bytes);
    return end;
  }

  // A search's answer at or after `from`, searched again only when the
  // last answer lies before `from`. Right because `from` never goes back:
  // no answer lies between the last `from` and the last answer.
  struct Memo {
    bool known = false;
    size_t at = 0;
  };
  template <typename Search>
  size_t Next(Memo &memo, size_t from, Search search) {
    if (!memo.known || memo.at < from) {
      memo.at = search(from);
      memo.known = true;
    }
    return memo.at;
  }

  std::string_view m_text;
  Memo m_close, m_blank;
};

// Windows-1252's characters for the bytes 0x80-0x9F; the five bytes it
// leaves undefined read as the C1 control of the same number, as Windows
// itself reads them.
const char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The length of the valid UTF-8 sequence at `text[i]`, or 0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
  return DecodeUtf8(text, i).length;
}

// Raw header text: valid UTF-8 as it is, any other byte as Windows-1252.
void AppendRawText(std::string_view text, std::string &out) {
  for (size_t i = 0; i < text.size();) {
    size_t length = Utf8SequenceLength(text, i);
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(text[i++]);
    AppendUtf8(c < 0xA0 ? kWindows1252High[c - 0x80] : char32_t(c), out);
  }
}

// A converter's text: valid UTF-8 as it is, U+FFFD for each byte that
// does not start a valid sequence. glibc's UTF-8 converter passes the
// five- and six-byte forms and code points past U+10FFFF through.
std::string ValidConverted(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = Utf8SequenceLength(text, i);
    if (length > 0) {
      out.append(text, i, length);
      i += length;
    } else {
      AppendUtf8(0xFFFD, out);
      ++i;
    }
  }
  return out;
}

// Whether a charset label names UTF-8.
bool IsUtf8Label(std::string_view charset) {
  return EqualsIgnoringCase(charset, "utf-8") ||
         EqualsIgnoringCase(charset, "utf8");
}

bool IsWhitespaceOnly(std::string_view text) {
  for (char c : text)
    if (!IsLinearWhitespace(c))
      return false;
  return true;
}

} // namespace

std::string DecodeHeaderText(std::string_view raw) {
  std::vector<Piece> pieces = WordScanner(raw).Split();

  // Each run of words in one charset, with nothing but whitespace between
  // them, is converted as one text; when its charset is unknown its words
  // stay as they stand.
  std::vector<std::string> texts(pieces.size());
  std::vector<bool> decoded(pieces.size(), false);
  for (size_t first = 0; first < pieces.size();) {
    if (!pieces[first].word) {
      ++first;
      continue;
    }
    std::string bytes = pieces[first].bytes;
    size_t last = first;
    for (size_t next = first + 1; next < pieces.size(); ++next) {
      if (pieces[next].word &&
          EqualsIgnoringCase(pieces[next].charset, pieces[first].charset)) {
        bytes += pieces[next].bytes;
        last = next;
      } else if (pieces[next].word || !IsWhitespaceOnly(pieces[next].raw)) {
        break;
      }
    }
    // UTF-8 is taken as it is, a U+FFFD for each byte that does not start a
    // valid sequence: the same on every system (the systems' converters
    // differ in how many they put for a bad sequence).
    if (IsUtf8Label(pieces[first].charset)) {
      texts[first] = ValidConverted(bytes);
      for (size_t k = first; k <= last; ++k)
        decoded[k] = pieces[k].word;
    } else if (host::ConvertToUtf8(pieces[first].charset, bytes,
                                   texts[first])) {
      texts[first] = ValidConverted(texts[first]);
      for (size_t k = first; k <= last; ++k)
        decoded[k] = pieces[k].word;
    } else {
      texts[first].clear();
    }
    first = last + 1;
  }

  std::string out;
  for (size_t k = 0; k < pieces.size(); ++k) {
    if (decoded[k]) {
      out += texts[k];
      continue;
    }
    bool betweenDecodedWords = k > 0 && k + 1 < pieces.size() &&
                               decoded[k - 1] && decoded[k + 1] &&
                               IsWhitespaceOnly(pieces[k].raw);
    if (!betweenDecodedWords)
      AppendRawText(pieces[k].raw, out);
  }
  return out;
}

} // namespace mail
