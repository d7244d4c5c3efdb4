// The host's JSON output (see JsonLines.h).
#include "report/JsonLines.h"

namespace report {

void WriteJsonLine(std::ostream &out, const Json &object, bool flush) {
  out << object.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  if (flush)
    out.flush();
}

} // namespace report
