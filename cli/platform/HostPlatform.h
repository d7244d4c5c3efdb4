// The host's calls that differ between the systems it runs on. Each has one
// body per system (platform/linux, platform/windows); the build picks the
// folder, so no file of the host asks which system it is on.
#pragma once

namespace host {

// Whether standard error is a terminal (the progress line is drawn only
// there).
bool StandardErrorIsTerminal();

} // namespace host
