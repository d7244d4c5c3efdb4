// Turning header text into a file name that both Windows and POSIX file
// systems accept.
#include "naming/SafeName.h"

#include "mail/Text.h"

#include <cstddef>
#include <vector>

namespace naming {
namespace {

constexpr size_t kMaxNameUnits = 255;

// Reads the UTF-8 character at `text[i]`, advancing `i`. A byte that does
// not start a valid sequence reads as "_" on its own.
char32_t NextCharacter(std::string_view text, size_t &i) {
  const mail::Utf8Char next = mail::DecodeUtf8(text, i);
  if (next.length == 0) {
    ++i;
    return U'_';
  }
  i += next.length;
  return next.c;
}

bool IsRefused(char32_t c) {
  switch (c) {
  case U'\\':
  case U'/':
  case U':':
  case U'*':
  case U'?':
  case U'"':
  case U'<':
  case U'>':
  case U'|':
    return true;
  default:
    // The C0 and C1 control characters and DEL; and the bidirectional
    // embeddings, overrides and isolates, which make a name show as
    // another ("txt.exe" shown as "exe.txt").
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
  }
}

size_t Units(char32_t c, NameStyle style) {
  if (style == NameStyle::Windows)
    return c >= 0x10000 ? 2 : 1;
  return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

using Name = std::vector<char32_t>;

bool IsStrippedAtEnds(char32_t c) { return c == U' ' || c == U'.'; }

void StripEnd(Name &name) {
  while (!name.empty() && IsStrippedAtEnds(name.back()))
    name.pop_back();
}

// Keeps the longest start of `name` that fits in `limit` units.
void Cut(Name &name, NameStyle style, size_t limit) {
  size_t units = 0, kept = 0;
  while (kept < name.size() && units + Units(name[kept], style) <= limit)
    units += Units(name[kept++], style);
  name.resize(kept);
  StripEnd(name);
}

size_t TotalUnits(const Name &name, NameStyle style) {
  size_t units = 0;
  for (char32_t c : name)
    units += Units(c, style);
  return units;
}

// Where the device name ends when the part of `name` before its first dot,
// trailing spaces removed, is one of the names Windows keeps for devices in
// every folder (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM and LPT with a
// digit 1-9 or a superscript 1-3, in any case); 0 otherwise.
size_t DeviceNameEnd(const Name &name) {
  size_t end = 0;
  while (end < name.size() && name[end] != U'.')
    ++end;
  while (end > 0 && name[end - 1] == U' ')
    --end;
  if (end < 3 || end > 7)
    return 0;
  std::string stem;
  for (size_t i = 0; i < end; ++i) {
    char32_t c = name[i];
    if (c >= U'a' && c <= U'z')
      c -= U'a' - U'A';
    // The superscript digits count as digits in COM and LPT names.
    if (i == 3 && (c == U'\u00B9' || c == U'\u00B2' || c == U'\u00B3'))
      c = c == U'\u00B9' ? U'1' : c == U'\u00B2' ? U'2' : U'3';
    if (c > 0x7F)
      return 0;
    stem.push_back(static_cast<char>(c));
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" ||
      stem == "CONIN$" || stem == "CONOUT$")
    return end;
  if (stem.size() == 4 &&
      (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) &&
      stem[3] >= '1' && stem[3] <= '9')
    return end;
  return 0;
}

} // namespace

std::string MakeSafeName(std::string_view utf8, NameStyle style,
                         size_t reserve) {
  Name name;
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = NextCharacter(utf8, i);
    name.push_back(IsRefused(c) ? U'_' : c);
  }
  size_t leading = 0;
  while (leading < name.size() && IsStrippedAtEnds(name[leading]))
    ++leading;
  name.erase(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(leading));

  const size_t limit = reserve >= kMaxNameUnits ? 0 : kMaxNameUnits - reserve;
  Cut(name, style, limit);
  if (size_t end = DeviceNameEnd(name)) {
    name.insert(name.begin() + static_cast<std::ptrdiff_t>(end), U'_');
    if (TotalUnits(name, style) > limit) {
      // No room for the mark: shorter than the device name is safe too.
      Cut(name, style, limit);
      if (DeviceNameEnd(name) != 0)
        Cut(name, style, limit - 1);
    }
  }

  std::string out;
  for (char32_t c : name)
    mail::AppendUtf8(c, out);
  return out;
}

} // namespace naming
