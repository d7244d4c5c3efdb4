// The page's entry into the host library, called by the page's worker
// (web/src/worker.js). The worker names the sources (files and store
// folders of its file system, read where they lie), runs the host's
// recovery with every message kept in memory, and hears what the run tells
// as one JSON object per thing told; each kept message's bytes are handed
// over as the run goes and let go here. An mbox of the messages the page
// picks is written by the host's own mboxrd writer, so that its bytes are
// those of the host's mbox.
#include <emscripten.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mail/HeaderFields.h"
#include "mail/MailDate.h"
#include "naming/ScanTable.h"
#include "recovery/Plan.h"
#include "recovery/Recovery.h"
#include "report/Reporter.h"
#include "write/HostWriter.h"
#include "write/Manifest.h"
#include "write/Mboxrd.h"
#include "write/Sinks.h"

// What the run tells, one JSON object, and each kept message: the worker
// defines Module.onTell and Module.onKept.
EM_JS(void, ZervoPageTell, (const char *json),
      { Module.onTell(UTF8ToString(json)); });
EM_JS(void, ZervoPageKept, (const char *path, const char *bytes, size_t size), {
  Module.onKept(UTF8ToString(path), HEAPU8.slice(bytes, bytes + size));
});

namespace {

using nlohmann::json;

void Tell(const json &event) {
  ZervoPageTell(
      event.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
}

const char *StateName(report::MessageState state) {
  switch (state) {
  case report::MessageState::Kept:
    return "kept";
  case report::MessageState::Duplicate:
    return "duplicate";
  case report::MessageState::OverLimit:
    return "over-limit";
  case report::MessageState::Interrupted:
    return "interrupted";
  case report::MessageState::NotWritten:
    return "not-written";
  }
  return "";
}

// The page as a reporter: every record as JSON. A progress event stands
// for kThinnedEventStride bytes of the source walked, as on the host's
// progress line; they are told at most every 50 ms and at each new
// percentage. Before anything else is told, the messages kept since are
// handed over (a message is kept after its row is told).
class PageReport final : public report::Reporter {
public:
  explicit PageReport(zervo::write::MemoryMessages &kept) : m_kept(kept) {}

  void Complaint(const std::string &line) override {
    HandOver();
    Tell({{"event", "complaint"}, {"text", line}});
  }
  void Skipped(const std::string &path, const std::string &why) override {
    Tell({{"event", "skipped"}, {"path", path}, {"why", why}});
  }
  void Begin(const report::ScansBegin &begin) override {
    HandOver();
    json scans = json::array();
    for (MessageScan scan : begin.scans)
      scans.push_back(naming::KindOf(scan).name);
    m_sourceSize = begin.sourceSize;
    m_walked = 0;
    m_percent = -1;
    Tell({{"event", "begin"},
          {"scans", scans},
          {"onePass", begin.onePass},
          {"sourceSize", begin.sourceSize}});
  }
  void Progress(uint8_t percent, uint64_t bytes) override {
    m_walked = bytes;
    const double now = emscripten_get_now();
    if (percent == m_percent && now - m_told < 50)
      return;
    m_percent = percent;
    m_told = now;
    Tell({{"event", "progress"},
          {"percent", percent},
          {"bytes", m_walked < m_sourceSize ? m_walked : m_sourceSize}});
  }
  void End() override {
    HandOver();
    Tell({{"event", "end"}});
  }
  void Message(const report::MessageReport &m) override {
    HandOver();
    Tell({{"event", "message"},
          {"state", StateName(m.state)},
          {"written", m.written},
          {"row", zervo::write::ManifestJson(m.row)}});
  }
  void SourceDone(const report::SourceReport &s) override {
    HandOver();
    Tell({{"event", "source"},
          {"path", s.path},
          {"opened", s.opened},
          {"found", s.found},
          {"kept", s.kept},
          {"errors", s.errors},
          {"scannedBytes", s.scanned.bytes},
          {"toTheEnd", s.scanned.toTheEnd},
          {"unreadableBytes", s.unreadableBytes}});
  }
  void Done(const report::RunReport &r) override {
    HandOver();
    Tell({{"event", "done"},
          {"status", r.status},
          {"outputFolder", r.outputFolder},
          {"found", r.found},
          {"kept", r.kept},
          {"cut", r.cut},
          {"notWritten", r.notWritten},
          {"overLimit", r.overLimit},
          {"unread", r.unread},
          {"skipped", r.skipped},
          {"unreadableBytes", r.unreadableBytes}});
  }

private:
  // Hands the messages kept since the last time to the page, under the
  // path their .eml file would have under the output folder, and lets go
  // of their bytes here.
  void HandOver() {
    for (; m_handed < m_kept.size(); ++m_handed) {
      zervo::write::MemoryMessage &m = m_kept[m_handed];
      const std::string path =
          m.folder.empty() ? m.name : m.folder + "/" + m.name;
      ZervoPageKept(path.c_str(), m.bytes.data(), m.bytes.size());
      std::string().swap(m.bytes);
    }
  }

  zervo::write::MemoryMessages &m_kept;
  size_t m_handed = 0;
  uint64_t m_sourceSize = 0;
  uint64_t m_walked = 0;
  int m_percent = -1;
  double m_told = 0;
};

std::vector<std::string> g_sources;
std::string g_mbox;
std::string g_stopped; // why the last run stopped, when it did

} // namespace

extern "C" {

// Adds a source: a folder file, an image or a store folder, by its path in
// the worker's file system.
EMSCRIPTEN_KEEPALIVE void ZervoPageAddSource(const char *path) {
  g_sources.push_back(path);
}

// Recovers the sources added. `scans`: 0 by each source's name (as the
// command line), 1 the DBX scans, 2 the MBX scan, 3 every scan; `only`: 0
// both DBX scans, 1 the held messages, 2 the deleted ones. With a
// `manifest` path the manifest is written there (CSV). Runs with one
// thread, on the calling one. Returns the host's exit status, or -1 when
// an exception stopped the run (ZervoPageStopped says why).
//
// Before the run it tells the folder files it will recover, in their
// order ({"event": "plan", "files": [...]}): a folder file's "source"
// event follows its run, so the page knows which file a run that stops
// stopped on (an exception here, a fault of the WebAssembly, a read that
// failed), and runs the others again without it.
EMSCRIPTEN_KEEPALIVE int ZervoPageRun(int scans, int only,
                                      const char *manifest) {
  HostOptions options;
  options.sources = g_sources;
  options.scans = static_cast<HostOptions::Scans>(scans);
  options.live = only != 2;
  options.deleted = only != 1;
  options.manifest = manifest != nullptr ? manifest : "";
  options.walkThreads = 1;
  zervo::write::MemoryMessages kept;
  options.inMemory = &kept;
  PageReport page(kept);
  const std::atomic<int> cancel{0}; // the page ends the worker instead
  g_sources.clear();
  g_stopped.clear();
  int status = -1;
  try {
    json files = json::array();
    for (const recovery::PlannedSource &source :
         recovery::MakePlan(options).sources)
      files.push_back(source.path);
    Tell({{"event", "plan"}, {"files", files}});
    status = recovery::Recovery(options, cancel, page).Run();
  } catch (const std::exception &e) {
    g_stopped = e.what();
  } catch (...) {
    g_stopped = "an exception";
  }
  return status;
}

EMSCRIPTEN_KEEPALIVE const char *ZervoPageStopped() {
  return g_stopped.c_str();
}

// Adds one message to the mbox being made, From_ line and escaping as the
// host's mbox gives them. `received`: when the folder's index says it was
// received, in seconds since 1970 (NaN when it says nothing).
EMSCRIPTEN_KEEPALIVE void ZervoPageMboxAdd(const char *bytes, size_t size,
                                           double received) {
  const std::string_view message(
      bytes, size < zervo::write::HostWriter::kHeadLimit
                 ? size
                 : size_t(zervo::write::HostWriter::kHeadLimit));
  std::optional<mail::MailDate> date;
  if (std::optional<std::string> field = mail::FindHeaderField(message, "Date"))
    date = mail::ParseMailDate(*field);
  zervo::write::MboxrdEncoder encoder([](const char *data, size_t n) {
    g_mbox.append(data, n);
    return true;
  });
  std::optional<int64_t> when;
  if (std::isfinite(received))
    when = static_cast<int64_t>(std::floor(received));
  encoder.Begin(zervo::write::MboxFromLineOf(message, date, when));
  encoder.Add(bytes, size);
  encoder.End();
}

EMSCRIPTEN_KEEPALIVE const char *ZervoPageMboxData() { return g_mbox.data(); }
EMSCRIPTEN_KEEPALIVE size_t ZervoPageMboxSize() { return g_mbox.size(); }
EMSCRIPTEN_KEEPALIVE void ZervoPageMboxClear() { std::string().swap(g_mbox); }

} // extern "C"
