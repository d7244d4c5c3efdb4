// Text from a message as a row on a terminal shows it.
#pragma once

#include <string>
#include <string_view>

namespace report {

// `text` fit to stand in one row: valid UTF-8 kept, but for the control
// characters (C0, DEL, C1), which would break the row or drive the
// terminal: tab, line feed, vertical tab, form feed and carriage return
// become a space, every other one U+FFFD. A byte that is not part of valid
// UTF-8 becomes U+FFFD too.
std::string RowText(std::string_view text);

} // namespace report
