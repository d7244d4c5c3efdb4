// Linux body of the console query of the platform extras.
#include <unistd.h>

#include "platform/win32.h"

namespace zervo::platform {

bool StandardErrorIsTerminal() { return isatty(2) == 1; }

} // namespace zervo::platform
