// The command-line host: runs one recovery through the engine's internal
// driver and turns its events into what a person (or a script) reads.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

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

class CliHost {
public:
  CliHost(HostOptions options, std::ostream &out, std::ostream &err)
      : m_options(std::move(options)), m_out(out), m_err(err) {}

  // The whole run: prepares the output folder, runs the engine, prints the
  // summary. Returns the exit status.
  int Run();

  // Ctrl-C: the first asks the engine to stop through the cancel query, a
  // second ends the program at once.
  static void OnInterrupt();
  static std::atomic<int> s_interrupts;

  static std::string DefaultOutputFolder(const std::string &source);

private:
  // One scan of the source into `folder`; false when the source could not
  // be opened.
  struct Scan {
    const char *name; // "live", "deleted" or "messages" (MBX)
    bool live;
    std::string folder;
    bool removeWhenEmpty;
  };
  bool RunScan(const Scan &scan, int32_t &result, uint32_t &messages);

  static int32_t ZERVO_CALL Callback(int32_t code, const void *data,
                                     void *context);
  void OnProgress(uint8_t percent);
  void OnLog(const char *text);
  void OnText(int32_t code, const char *text);
  void DrawProgress(bool force);
  void ClearProgress();
  void Json(const char *event, const char *key, const std::string &value);
  void JsonNumber(const char *event, const char *key, uint64_t value);

  HostOptions m_options;
  std::ostream &m_out;
  std::ostream &m_err;

  uint64_t m_sourceSize = 0;
  bool m_opened = false;
  int m_lastPercent = -1;
  uint64_t m_scanned = 0;        // bytes the progress events stand for
  uint64_t m_nextClockCheck = 0; // m_scanned at the next look at the clock
  static constexpr uint64_t kClockCheckBytes = uint64_t{1} << 20;
  std::chrono::steady_clock::time_point m_start;
  const char *m_scanName = "";
  std::string m_drawn;             // the progress line as last drawn

  // The message being reported (from the engine's report lines).
  uint32_t m_number = 0;
  uint64_t m_size = 0;
  std::string m_subject;
  uint32_t m_messages = 0;
  std::vector<std::string> m_errors;
};

std::string JsonEscape(const std::string &text);
