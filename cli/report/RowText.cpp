// Text from a message as a row shows it (see RowText.h).
#include "report/RowText.h"

#include "write/Manifest.h"

namespace report {

std::string RowText(std::string_view text) {
  static const char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD
  const std::string valid = zervo::write::ValidUtf8(std::string(text));
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(valid[i]);
    if (c >= '\t' && c <= '\r')
      out += ' ';
    else if (c < 0x20 || c == 0x7F)
      out += kReplacement;
    else if (c == 0xC2 && i + 1 < valid.size() &&
             static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      out += kReplacement; // U+0080-U+009F, two bytes in UTF-8
      ++i;
    } else
      out += static_cast<char>(c);
  }
  return out;
}

} // namespace report
