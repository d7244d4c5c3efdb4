// Runs of the public entry over damaged copies of a folder file, each
// checked against what the entry promises whatever the source holds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace zt {

// Runs one after another in one folder, with the engine's temporary folder
// pointed, for the runner's life, at a fresh folder of its own so that
// what a run leaves there shows. Make the runner before changing TMPDIR,
// TMP or TEMP in a test.
class DamageRunner {
public:
  using Damage = std::function<void(const std::string &source)>;

  // `sourceName` is the source's file name; its extension picks the scan.
  explicit DamageRunner(const std::string &sourceName);

  // One run over `bytes`; `damage` acts on the source file before the call
  // (to make sectors unreadable) and the injected faults are cleared after
  // it. Fails unless the run kept the contract that holds for any source:
  // result 0 or 1, only known event codes, every progress value within 0
  // to 100 and progress 100 as the last event, only ".eml" files in the
  // output folder, nothing new beside the source and no file left in the
  // temporary folder. The result and the output files go into `run` and
  // the files are removed; the events are checked as they arrive, not
  // recorded (`run.recorder` stays empty), which keeps hundreds of runs
  // quick.
  testing::AssertionResult Run(const std::string &bytes, RunResult &run,
                               const Damage &damage = {});

  // Two such runs over `bytes`: with [begin, end) of the source made
  // unreadable, into `run`, and with those bytes zeroed instead, into
  // `zeroed`; fails when either run does.
  testing::AssertionResult RunUnreadableAndZeroed(const std::string &bytes,
                                                  uint32_t begin, uint32_t end,
                                                  RunResult &run,
                                                  RunResult &zeroed);

private:
  TempDir m_temp; // made first: the base of test folders is taken then
  TempDir m_dir;
  std::string m_sourceName;
  std::string m_out;
  ScopedEnv m_tmpdir, m_tmp, m_tempEnv;
};

} // namespace zt
