// The page's entry into the host library, called by the page's worker
// (web/src/worker.js). The worker names the sources (files and store
// folders of its file system, read where they lie), runs the host's
// recovery with every message kept in memory, and hears what the run tells
// as the command line's JSON stream tells it (`zervo recover --json`), one
// event a line; each kept message's bytes are handed over as the run goes,
// with when the folder's index says it was received, and let go here. An
// mbox of the messages the page picks is written by the host's own mboxrd
// writer, so that its bytes are those of the host's mbox.
#include <emscripten.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mail/HeaderFields.h"
#include "mail/MailDate.h"
#include "naming/ScanTable.h"
#include "recovery/Plan.h"
#include "recovery/Recovery.h"
#include "report/JsonReport.h"
#include "report/Reporter.h"
#include "write/HostWriter.h"
#include "write/Manifest.h"
#include "write/Mboxrd.h"
#include "write/Sinks.h"
#include "zervo/zervo.h"

// What the run tells, one JSON object, and each kept message with when it
// was received (whole seconds since 1970, NaN when the index says
// nothing): the worker defines Module.onTell and Module.onKept.
EM_JS(void, ZervoPageTell, (const char *json),
      { Module.onTell(UTF8ToString(json)); });
EM_JS(void, ZervoPageKept,
      (const char *path, const char *bytes, size_t size, double received), {
        Module.onKept(UTF8ToString(path), HEAPU8.slice(bytes, bytes + size),
                      received);
      });

namespace {

using nlohmann::json;

void Tell(const json &event) {
  ZervoPageTell(
      event.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
}

// Lines that a reporter writes, each told to the page once it is whole.
class TellLines final : public std::streambuf {
protected:
  int overflow(int c) override {
    if (c == '\n') {
      ZervoPageTell(m_line.c_str());
      m_line.clear();
    } else if (c != traits_type::eof()) {
      m_line += char(c);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i)
      overflow(static_cast<unsigned char>(s[i]));
    return n;
  }

private:
  std::string m_line;
};

// The page as a reporter: what the run tells, as the command line's JSON
// stream tells it (report::JsonReport), one event a line. Before anything
// else is told, the messages kept since are handed over (a message is kept
// after its event is told).
class PageReport final : public report::Reporter {
public:
  explicit PageReport(zervo::write::MemoryMessages &kept)
      : m_kept(kept), m_out(&m_lines), m_json(m_out, m_err, true) {}

  void Complaint(const std::string &line) override {
    HandOver();
    m_json.Complaint(line);
  }
  void Skipped(const std::string &path, const std::string &why) override {
    HandOver();
    m_json.Skipped(path, why);
  }
  void Begin(const report::ScansBegin &begin) override {
    HandOver();
    m_json.Begin(begin);
  }
  void EngineEvent(int32_t code, const void *data) override {
    // The engine's log lines, six for each message, are shown nowhere on
    // the page: they would cost a large folder's run more time than its
    // messages' events.
    if (code == EVENT_LOG)
      return;
    HandOver();
    m_json.EngineEvent(code, data);
  }
  void Progress(uint8_t percent, uint64_t bytes) override {
    HandOver();
    m_json.Progress(percent, bytes);
  }
  void Message(const report::MessageReport &m) override {
    HandOver();
    if (m.written)
      m_received[m.row.file] = m.received ? double(*m.received) : NAN;
    m_json.Message(m);
  }
  void Missing(const report::MessageReport &m) override {
    HandOver();
    m_json.Missing(m);
  }
  void SourceDone(const report::SourceReport &s) override {
    HandOver();
    m_json.SourceDone(s);
  }
  void Done(const report::RunReport &r) override {
    HandOver();
    m_json.Done(r);
  }

private:
  // Hands the messages kept since the last time to the page, under the
  // path their .eml file would have under the output folder (their row's
  // file) with when they were received, and lets go of their bytes here.
  void HandOver() {
    for (; m_handed < m_kept.size(); ++m_handed) {
      zervo::write::MemoryMessage &m = m_kept[m_handed];
      const std::string path =
          m.folder.empty() ? m.name : m.folder + "/" + m.name;
      double received = NAN;
      if (auto it = m_received.find(path); it != m_received.end()) {
        received = it->second;
        m_received.erase(it);
      }
      ZervoPageKept(path.c_str(), m.bytes.data(), m.bytes.size(), received);
      std::string().swap(m.bytes);
    }
  }

  zervo::write::MemoryMessages &m_kept;
  size_t m_handed = 0;
  // When each message told as written and not yet handed over was
  // received, by its row's file.
  std::map<std::string, double> m_received;
  TellLines m_lines;
  std::ostream m_out;
  std::ostringstream m_err; // complaints are events of the stream too
  report::JsonReport m_json;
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
// received, in whole seconds since 1970 as the message was handed over
// (NaN when it says nothing).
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
