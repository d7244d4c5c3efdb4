// The host's JSON output: one object a line, for scripts (--json).
#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

namespace report {

// Keys stay in the order they were added.
using Json = nlohmann::ordered_json;

// Writes `object` as one line of UTF-8, and flushes it unless `flush` is
// false. A string that holds bytes that are not UTF-8 (an ANSI subject, a
// path) gets U+FFFD in place of each such byte, so every line is valid
// JSON.
void WriteJsonLine(std::ostream &out, const Json &object, bool flush = true);

} // namespace report
