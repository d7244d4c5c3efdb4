// The command-line host: runs the scans of one source through the engine's
// internal driver, learns about every message from the engine's typed
// record, and prints what a person (or a script) reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "report/ProgressLine.h"
#include "session/RunOptions.h"
#include "zervo/zervo.h"

struct HostOptions {
  std::string source;
  std::string outputFolder; // empty: "<source name>-recovered" here
  bool json = false;
  bool verbose = false;
  bool progressLine = false; // draw a progress line on `err`
  // For a DBX source: which scans run. The live scan recovers the messages
  // the folder still holds into the output folder, the engine's own scan
  // the deleted ones into its subfolder "deleted".
  bool live = true;
  bool deleted = true;
};

// Exit statuses, as --help documents them.
enum ExitStatus { kFoundMessages = 0, kFoundNone = 1, kFailed = 2 };

class CliHost : private MessageObserver {
public:
  CliHost(HostOptions options, std::ostream &out, std::ostream &err)
      : m_options(std::move(options)), m_out(out), m_err(err),
        m_progress(err) {}

  // The whole run: prepares the output folder, runs the engine, prints the
  // summary. Returns the exit status.
  int Run();

  // Ctrl-C: the first asks the engine to stop through the cancel query, a
  // second ends the program at once.
  static void OnInterrupt();
  static std::atomic<int> s_interrupts;

  static std::string DefaultOutputFolder(const std::string &source);

private:
  // One scan of the source into `folder`.
  struct Scan {
    const char *name; // "live", "deleted" or "mbx"
    BlockLayout layout;
    std::string folder;
    bool removeWhenEmpty;
  };
  // False when the source could not be opened.
  bool RunScan(const Scan &scan, int32_t &result, uint32_t &messages);

  static int32_t ZERVO_CALL Callback(int32_t code, const void *data,
                                     void *context);
  void OnMessage(const MessageRecord &message) override;
  void OnProgress(uint8_t percent);
  void OnText(int32_t code, const char *text);
  void Json(const char *event, const char *key, const std::string &value);

  HostOptions m_options;
  std::ostream &m_out;
  std::ostream &m_err;
  report::ProgressLine m_progress;

  uint64_t m_sourceSize = 0;
  bool m_opened = false;
  int m_lastPercent = -1;
  uint32_t m_messages = 0; // of the scan that runs
  std::vector<std::string> m_errors;
};
