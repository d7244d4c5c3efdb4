// What the fuzz targets of the host's parsers check their results with: an
// abort that names the broken promise, and a UTF-8 reader of their own (the
// code under test has its own readers; a check must not share its faults).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzzcheck {

// Prints what broke, with the text it broke on, and aborts, so that
// libFuzzer keeps the input.
[[noreturn]] inline void Broken(const std::string &what,
                                std::string_view text = {}) {
  std::fprintf(stderr, "zervo fuzz: %s\n", what.c_str());
  if (!text.empty()) {
    std::fprintf(stderr, "  in %zu bytes:", text.size());
    for (unsigned char c : text.substr(0, 200))
      std::fprintf(stderr, " %02X", c);
    std::fprintf(stderr, "\n");
  }
  std::abort();
}

inline void Require(bool holds, const std::string &what,
                    std::string_view text = {}) {
  if (!holds)
    Broken(what, text);
}

// The code points of `text` when it is well-formed UTF-8 (shortest forms,
// no surrogates, at most U+10FFFF); false otherwise.
inline bool DecodeUtf8(std::string_view text, std::u32string &out) {
  out.clear();
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 0;
    if (length == 0 || i + length > text.size())
      return false;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      c = (c << 6) | (next & 0x3F);
    }
    const char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
      return false;
    out.push_back(c);
    i += length;
  }
  return true;
}

inline bool IsValidUtf8(std::string_view text) {
  std::u32string ignored;
  return DecodeUtf8(text, ignored);
}

// C0 (U+0000-U+001F), DEL and C1 (U+0080-U+009F).
inline bool IsControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace fuzzcheck
