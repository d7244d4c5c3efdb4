// Linux body of the host's terminal check.
#include <unistd.h>

#include "platform/HostPlatform.h"

namespace host {

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

bool StandardOutputIsTerminal() { return isatty(1) == 1; }

bool HasConsoleOfItsOwn() { return false; }

} // namespace host
