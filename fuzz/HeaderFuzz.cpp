// libFuzzer target: a message's header section, as the host reads it for a
// message's name, row and manifest: the Subject, From and Date fields found
// and unfolded, the subject and sender decoded, and the subject as a row
// shows it. libFuzzer hands the input over in a heap block of exactly its
// size, so a read past the bytes given shows under the address sanitizer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "HostChecks.h"
#include "mail/EncodedWords.h"
#include "mail/HeaderFields.h"
#include "naming/MessageNames.h"
#include "report/RowText.h"

using namespace fuzzcheck;

namespace {

// Whether decoding `raw` may give a control character: only when the raw
// value holds one (a control byte, a C1 character in UTF-8, a byte that
// Windows-1252 leaves undefined and that reads as the C1 control of its
// number) or an encoded word, which may decode to anything.
bool MayGiveControl(std::string_view raw) {
  if (raw.find("=?") != std::string_view::npos)
    return true;
  for (size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F ||
        c == 0x90 || c == 0x9D)
      return true;
    if (c == 0xC2 && i + 1 < raw.size() &&
        static_cast<unsigned char>(raw[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(raw[i + 1]) <= 0x9F)
      return true;
  }
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A field's value: one line (unfolded), no whitespace at either end.
void CheckValue(const std::optional<std::string> &value, const char *name) {
  if (!value)
    return;
  const std::string &v = *value;
  Require(v.find('\n') == std::string::npos,
          std::string(name) + ": a line feed in the unfolded value", v);
  Require(v.empty() ||
              (!IsBlank(v.front()) && !IsBlank(v.back()) && v.back() != '\r'),
          std::string(name) + ": whitespace at an end of the value", v);
}

// Decoded text: valid UTF-8, with control characters only where the raw
// value can give them; as a row shows it, none at all.
void CheckDecoded(const std::string &raw, const std::string &text,
                  const char *name) {
  std::u32string chars;
  Require(DecodeUtf8(text, chars), std::string(name) + ": not UTF-8", raw);
  if (!MayGiveControl(raw))
    for (char32_t c : chars)
      Require(!IsControl(c),
              std::string(name) + ": a control character from none", raw);
  const std::string row = report::RowText(text);
  Require(DecodeUtf8(row, chars), std::string(name) + ": row not UTF-8", raw);
  for (char32_t c : chars)
    Require(!IsControl(c),
            std::string(name) + ": a control character in its row", raw);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view head(reinterpret_cast<const char *>(data), size);
  const std::optional<std::string> subject =
      mail::FindHeaderField(head, "Subject");
  const std::optional<std::string> from = mail::FindHeaderField(head, "From");
  CheckValue(subject, "Subject");
  CheckValue(from, "From");
  CheckValue(mail::FindHeaderField(head, "Date"), "Date");

  const std::string name = naming::MessageSubject(head);
  CheckDecoded(subject.value_or(""), name, "subject");
  if (from)
    CheckDecoded(*from, mail::DecodeHeaderText(*from), "sender");
  return 0;
}
