// libFuzzer target: file names made from header text, in both name styles.
// The first byte picks the style (its low bit) and the second the room
// kept for a suffix (0 when missing); the rest is the text. Checks every
// promise of naming::MakeSafeName, and that a source folder name is never
// empty, a dot name or a device name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "HostChecks.h"
#include "naming/MessageNames.h"
#include "naming/SafeName.h"

using namespace fuzzcheck;
using naming::NameStyle;

namespace {

constexpr size_t kMaxUnits = 255;

size_t UnitsOf(const std::u32string &chars, NameStyle style) {
  size_t units = 0;
  for (char32_t c : chars)
    units += style == NameStyle::Windows ? (c >= 0x10000 ? 2 : 1)
             : c < 0x80                  ? 1
             : c < 0x800                 ? 2
             : c < 0x10000               ? 3
                                         : 4;
  return units;
}

// Windows keeps these names for devices in every folder, whatever follows
// the first dot and with spaces before it.
bool IsDeviceName(const std::u32string &name) {
  size_t end = name.find(U'.');
  if (end == std::u32string::npos)
    end = name.size();
  while (end > 0 && name[end - 1] == U' ')
    --end;
  std::u32string stem;
  for (size_t i = 0; i < end; ++i)
    stem += name[i] >= U'a' && name[i] <= U'z' ? name[i] - 32 : name[i];
  for (const char32_t *device :
       {U"CON", U"PRN", U"AUX", U"NUL", U"CONIN$", U"CONOUT$"})
    if (stem == device)
      return true;
  if (stem.size() != 4 ||
      (stem.compare(0, 3, U"COM") != 0 && stem.compare(0, 3, U"LPT") != 0))
    return false;
  const char32_t digit = stem[3];
  return (digit >= U'1' && digit <= U'9') || digit == U'\u00B9' ||
         digit == U'\u00B2' || digit == U'\u00B3';
}

// What every name made safe is, in style `style` with room for `reserve`.
void CheckName(const std::string &name, NameStyle style, size_t reserve,
               std::string_view input) {
  std::u32string chars;
  Require(DecodeUtf8(name, chars), "not UTF-8: " + name, input);
  const size_t limit = reserve >= kMaxUnits ? 0 : kMaxUnits - reserve;
  Require(UnitsOf(chars, style) <= limit,
          "longer than 255 units less " + std::to_string(reserve), input);
  for (char32_t c : chars)
    Require(!IsControl(c) && std::u32string_view(U"\\/:*?\"<>|").find(c) ==
                                 std::u32string_view::npos,
            "a refused character in " + name, input);
  Require(!IsDeviceName(chars), "a device name: " + name, input);
  Require(name != "." && name != "..", "a dot name", input);
  Require(name.empty() || (name.front() != ' ' && name.front() != '.' &&
                           name.back() != ' ' && name.back() != '.'),
          "a space or dot at an end: " + name, input);
  Require(naming::MakeSafeName(name, style, reserve) == name,
          "made again it changes: " + name, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const NameStyle style =
      size > 0 && data[0] & 1 ? NameStyle::Windows : NameStyle::Posix;
  const size_t reserve = size > 1 ? data[1] : 0;
  const size_t skip = size < 2 ? size : 2;
  const std::string_view text(reinterpret_cast<const char *>(data) + skip,
                              size - skip);

  const std::string name = naming::MakeSafeName(text, style, reserve);
  CheckName(name, style, reserve, text);
  // Empty only when the text gives nothing but spaces and dots, or no room
  // is left for one character (four units at most).
  if (reserve + 4 <= kMaxUnits &&
      text.find_first_not_of(" .") != std::string_view::npos)
    Require(!name.empty(), "nothing left of the text", text);

  const std::string folder = naming::SourceFolderName(text, style);
  CheckName(folder, style, 0, text);
  Require(!folder.empty(), "an empty folder name", text);
  return 0;
}
