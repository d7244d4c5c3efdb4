// The host's recovery of a set of sources, below every front end: it plans
// the run (Plan.h), makes and enters the output folders, drives the engine
// over each source (scan by scan, or every scan in one walk), has each
// message written by its scan's writer (write/HostWriter.h), counts what
// became of it (Tally.h) and tells every reporter (report/Reporter.h). A
// message counts as recovered only when its file is complete on disk.
//
// It runs the scans under the thinned event policy: a cancel query and a
// progress event once every kThinnedEventStride positions, so its callback
// costs nothing per byte; it answers the cancel query from the flag it is
// given. The engine's report lines are only passed on (--verbose, --json),
// never read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "io/UnreadableRanges.h"
#include "platform/HostFiles.h"
#include "recovery/Continuations.h"
#include "recovery/IndexNotes.h"
#include "recovery/Options.h"
#include "recovery/Plan.h"
#include "recovery/SourceFolders.h"
#include "recovery/Tally.h"
#include "report/ManifestReport.h"
#include "report/Reporter.h"
#include "write/HostWriter.h"
#include "zervo/zervo.h"

namespace recovery {

class Recovery {
public:
  // Tells `reporter` what happens; stops when `cancel` turns nonzero (the
  // scan, and the message being written, which is then not kept).
  Recovery(HostOptions options, const std::atomic<int> &cancel,
           report::Reporter &reporter);
  Recovery(const Recovery &) = delete;
  Recovery &operator=(const Recovery &) = delete;

  // The whole run. Returns the exit status.
  int Run();

private:
  report::SourceReport RunSource(const PlannedSource &source);
  // One scan of the source; false when the source could not be opened.
  bool RunScan(const PlannedScan &scan, const host::Folder &folder);
  // Every scan of `source` in one walk over it.
  bool RunOnePass(const PlannedSource &source, const SourceFolders &folders);
  // The writer of one scan's messages, as the options ask.
  std::unique_ptr<zervo::write::HostWriter>
  MakeWriter(const PlannedScan &scan, const host::Folder &folder);
  void OnOutcome(const zervo::write::MessageOutcome &outcome);
  static int32_t ZERVO_CALL Callback(int32_t code, const void *data,
                                     void *context);

  HostOptions m_options;
  const std::atomic<int> &m_cancel;
  report::Reporters m_all; // the manifest, then the front end's reporter
  report::Reporter &m_reporter;
  report::ManifestReport m_manifest;
  Tally m_tally;
  host::Folder m_root; // DIR, open (not in a dry run)

  // The source being recovered.
  std::string m_source;
  uint64_t m_sourceSize = 0;
  uint64_t m_walked = 0; // of the source, by the scans under way
  ScanExtent m_scanned;
  UnreadableRanges m_unreadable;
  zervo::write::OutputBudget m_budget;
  std::vector<std::string> m_errors;
  bool m_opened = false;
  IndexNotes m_index;            // what the source's own index says
  Continuations m_continuations; // which piece a fragment likely continues
};

// The command line's run: rows and the summary on `out` (or JSON Lines
// with options.json), refusals and errors on `err`, the progress line on
// `err` with options.progressLine.
int RunHost(const HostOptions &options, std::ostream &out, std::ostream &err,
            const std::atomic<int> &cancel);

} // namespace recovery
