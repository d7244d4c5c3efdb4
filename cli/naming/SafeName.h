// Turning header text into a file name that both Windows and POSIX file
// systems accept.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace naming {

// How the length of a name is counted: in bytes of UTF-8 (POSIX file
// systems) or in UTF-16 code units (NTFS, FAT's long names).
enum class NameStyle { Posix, Windows };

// `utf8` made safe as one file name, in either style:
// - the characters Windows refuses (\ / : * ? " < > |), the control
//   characters (C0 U+0000-U+001F, DEL U+007F, C1 U+0080-U+009F), the
//   bidirectional controls (U+202A-U+202E, U+2066-U+2069) and every byte
//   that is not part of valid UTF-8 become "_";
// - spaces and dots at either end are removed (Windows drops those at the
//   end itself, which would make two names one);
// - a name whose part before the first dot, trailing spaces removed, is a
//   device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM1-COM9, LPT1-LPT9,
//   and COM and LPT with a superscript 1, 2 or 3; any case) gets
//   "_" after that part: "CON" is "CON_", "nul.txt" is "nul_.txt";
// - the name is cut so that it and `reserve` more units (the caller's
//   uniqueness suffix and extension) fit in 255 units of the style, always
//   between two characters, and spaces and dots the cut leaves at the end
//   are removed again.
// Returns "" when nothing is left; the caller then uses a numbered name.
std::string MakeSafeName(std::string_view utf8, NameStyle style,
                         size_t reserve);

} // namespace naming
