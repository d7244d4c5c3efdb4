// Checked runs over damaged folders (see DamageRunner.h).
#include "support/DamageRunner.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "driver/ZervoEntry.h"
#include "platform/win32.h"

namespace fs = std::filesystem;

namespace zt {

namespace {

// What the events of one run showed.
struct EventWatch {
  // Stays -1 until the first event arrives, so a run that sends no event at all fails the
  // final-event check in Run.
  int32_t lastCode = -1;
  int lastProgress = -1;
  std::string broken; // the first rule an event broke
};

// Matches the engine's callback signature; `context` is the EventWatch that Run passes through
// ScrambledParams. It answers 0 to every code, cancel queries included, which is also what
// Recorder::Callback answers when no cancel function is set.
int32_t ZERVO_CALL WatchEvent(int32_t code, const void *data, void *context) {
  auto *watch = static_cast<EventWatch *>(context);
  if (code == EVENT_PROGRESS) {
    // The progress value arrives as one unsigned byte, so it can only range from 0 to 255 and the
    // only possible breach is a value above 100.
    watch->lastProgress = *static_cast<const uint8_t *>(data);
    // Only the first broken rule is kept; later breaches never overwrite it, so the failure
    // message names the earliest one.
    if (watch->lastProgress > 100 && watch->broken.empty())
      watch->broken = "progress " + std::to_string(watch->lastProgress);
  } else if (std::strcmp(EventName(code), "UNKNOWN_CODE") == 0 &&
             watch->broken.empty()) {
    watch->broken = "unknown event code " + std::to_string(code);
  }
  // Updated for every event, breaches included, so after the run it holds the code of the very
  // last event.
  watch->lastCode = code;
  return 0;
}

// The size test comes first so that the compare's start offset cannot wrap below zero; an empty
// tail matches any string.
bool EndsWith(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() &&
         s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

// Members are built in declaration order: m_temp, then m_dir (which m_out uses), then the three
// variables pointed at m_temp. They are destroyed in reverse, so the variables are restored before
// either folder is removed.
DamageRunner::DamageRunner(const std::string &sourceName)
    : m_sourceName(sourceName), m_out(m_dir / "out"),
      m_tmpdir("TMPDIR", m_temp.path().c_str()),
      m_tmp("TMP", m_temp.path().c_str()),
      m_tempEnv("TEMP", m_temp.path().c_str()) {
  fs::create_directory(m_out);
}

testing::AssertionResult DamageRunner::Run(const std::string &bytes,
                                           RunResult &run,
                                           const Damage &damage) {
  // Cleared so nothing from an earlier run survives in the caller's object.
  run = RunResult();
  run.folder = m_dir.path();
  run.source = m_dir / m_sourceName;
  // A new file each time: rewriting one in place costs a flush on some
  // file systems.
  fs::remove(run.source);
  WriteFile(run.source, bytes);
  if (damage)
    damage(run.source);
  EventWatch watch;
  const std::vector<unsigned char> params = ScrambledParams(
      run.source.c_str(), m_out.c_str(), &WatchEvent, &watch, 0, 0);
  // The parameter block holds raw pointers into `run.source` and `m_out`, which stay alive until
  // the call returns.
  run.result = ZervoRecover(params.data());
  // Cleared after every run, so faults set up by `damage` never reach the next run.
  zervo::platform::ClearInjectedFaults();
  // Output files are collected before any check, so `run` holds them even when a check fails. They
  // are then removed, which leaves the output folder empty for the next run.
  for (const std::string &name : ListFolder(m_out)) {
    const fs::path file = fs::path(m_out) / name;
    run.files.emplace_back(name, ReadFile(file.string()));
    fs::remove(file);
  }

  if (run.result != 0 && run.result != 1)
    return testing::AssertionFailure() << "result " << run.result;
  if (!watch.broken.empty())
    return testing::AssertionFailure() << watch.broken;
  if (watch.lastCode != EVENT_PROGRESS || watch.lastProgress != 100)
    return testing::AssertionFailure() << "the last event is not progress 100";
  for (const auto &file : run.files)
    if (!EndsWith(file.first, ".eml"))
      return testing::AssertionFailure() << "output file " << file.first;
  // ListFolder returns sorted names, so the expected list is sorted too before the two are
  // compared for equality.
  std::vector<std::string> beside{m_sourceName, "out"};
  std::sort(beside.begin(), beside.end());
  if (ListFolder(m_dir.path()) != beside)
    return testing::AssertionFailure()
           << "a file was written beside the source";
  const std::vector<std::string> left = ListFolder(m_temp.path());
  if (!left.empty())
    return testing::AssertionFailure()
           << "left in the temporary folder: " << left.front();
  return testing::AssertionSuccess();
}

testing::AssertionResult
DamageRunner::RunUnreadableAndZeroed(const std::string &bytes, uint32_t begin,
                                     uint32_t end, RunResult &run,
                                     RunResult &zeroed) {
  // The zeroed run goes first. For example, begin 0x200 and end 0x400 set bytes 512 to 1023 to
  // zero, and the unreadable run then injects faults over the same range of the untouched bytes.
  std::string zeroedBytes = bytes;
  std::fill(zeroedBytes.begin() + begin, zeroedBytes.begin() + end, '\0');
  testing::AssertionResult zeroedRun = Run(zeroedBytes, zeroed);
  if (!zeroedRun)
    return zeroedRun << " (bytes zeroed)";
  // The lambda captures begin and end by value and runs only after the source file has been
  // written.
  return Run(bytes, run, [begin, end](const std::string &source) {
    zervo::platform::InjectUnreadableRange(source.c_str(), begin, end);
  });
}

} // namespace zt
