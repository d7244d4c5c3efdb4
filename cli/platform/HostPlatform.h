// The host calls whose bodies differ between the systems: one declaration
// here, one body in platform/linux and one in platform/windows (the build
// compiles the folder of the system it targets), so no file of the host
// asks which system it is on. The file calls are in HostFiles.h.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Whether standard error is a terminal (the progress line is drawn only
// there).
bool StandardErrorIsTerminal();
// Whether standard output is a terminal (rows are then handed to it one by
// one; to a pipe or a file at most a tenth of a second late).
bool StandardOutputIsTerminal();

// Whether the program runs in a console window made for it alone: on
// Windows, a console program started from Explorer (a folder file dropped
// onto it) gets one, and it closes when the program ends. Never on Linux.
bool HasConsoleOfItsOwn();

// Converts `bytes` in the character set named `charset` (a MIME charset
// name such as "utf-8", "ISO-8859-2" or "Shift_JIS"; any case) to UTF-8,
// appended to `utf8`. Returns false, leaving `utf8` as it was, when the
// charset is unknown here. Bytes that are invalid in the charset do not
// fail the call: they come out as U+FFFD (Linux) or as the system
// converter's replacement character (Windows), so the rest of the text
// survives.
bool ConvertToUtf8(std::string_view charset, std::string_view bytes,
                   std::string &utf8);

} // namespace host
