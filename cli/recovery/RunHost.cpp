// The command line's run (see Recovery.h): the reporters its options ask
// for, then the recovery.
#include "platform/HostPlatform.h"
#include "recovery/Recovery.h"
#include "report/JsonReport.h"
#include "report/ProgressReport.h"
#include "report/TextReport.h"

namespace recovery {

int RunHost(const HostOptions &options, std::ostream &out, std::ostream &err,
            const std::atomic<int> &cancel) {
  report::Reporters reporters;
  report::ProgressReport progress(err);
  // Rows go to a terminal one by one, to a pipe or a file in batches.
  const bool eachLine = host::StandardOutputIsTerminal();
  report::TextReport text(out, err, options.verbose, eachLine);
  report::JsonReport json(out, err, eachLine);
  if (options.progressLine)
    reporters.Add(progress);
  if (options.json)
    reporters.Add(json);
  else
    reporters.Add(text);
  return Recovery(options, cancel, reporters).Run();
}

} // namespace recovery
