// The command-line host (see CliHost.h). It runs the scans under the
// thinned event policy: a cancel query and a progress event once every
// kThinnedEventStride positions, so its callback costs nothing per byte. It
// answers the cancel query from one atomic flag. Every message reaches it
// as the engine's typed record; the engine's report lines are only shown
// (--verbose, --json), never read.
#include "CliHost.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "driver/Driver.h"
#include "io/PathNames.h"
#include "report/JsonLines.h"

namespace fs = std::filesystem;
using report::Json;

std::atomic<int> CliHost::s_interrupts{0};

namespace {

const char *ScanName(MessageScan scan) {
  switch (scan) {
  case MessageScan::Held:
    return "held";
  case MessageScan::Deleted:
    return "deleted";
  case MessageScan::Mbx:
    return "mbx";
  }
  return "";
}

} // namespace

void CliHost::OnInterrupt() {
  if (s_interrupts.fetch_add(1) >= 1)
    std::_Exit(130);
}

std::string CliHost::DefaultOutputFolder(const std::string &source) {
  std::string name = fs::path(source).filename().string();
  if (name.empty())
    name = "folder";
  return (fs::current_path() / (name + "-recovered")).string();
}

void CliHost::Json(const char *event, const char *key,
                   const std::string &value) {
  report::Json line = {{"event", event}};
  if (key)
    line[key] = value;
  report::WriteJsonLine(m_out, line);
}

int32_t ZERVO_CALL CliHost::Callback(int32_t code, const void *data,
                                     void *context) {
  CliHost &host = *static_cast<CliHost *>(context);
  switch (code) {
  case EVENT_CANCEL_QUERY:
    return s_interrupts.load(std::memory_order_relaxed) != 0 ? 1 : 0;
  case EVENT_PROGRESS:
    host.OnProgress(*static_cast<const uint8_t *>(data));
    return 0;
  case EVENT_COLUMN_COUNT:
    host.m_opened = true;
    if (host.m_options.json)
      report::WriteJsonLine(host.m_out,
                            {{"event", "column_count"},
                             {"value", *static_cast<const int32_t *>(data)}});
    return 0;
  default:
    host.OnText(code, static_cast<const char *>(data));
    return 0;
  }
}

void CliHost::OnProgress(uint8_t percent) {
  if (m_options.progressLine)
    m_progress.Step(percent, kThinnedEventStride);
  if (percent == m_lastPercent)
    return;
  m_lastPercent = percent;
  if (m_options.json)
    report::WriteJsonLine(m_out, {{"event", "progress"}, {"percent", percent}});
}

void CliHost::OnMessage(const MessageRecord &message) {
  ++m_messages;
  if (m_options.json) {
    report::WriteJsonLine(m_out, {{"event", "message"},
                                  {"scan", ScanName(message.scan)},
                                  {"number", message.number},
                                  {"offset", message.offset},
                                  {"shift", message.shift},
                                  {"size", message.size},
                                  {"subject", message.subject},
                                  {"written", message.written},
                                  {"path", message.path}});
    return;
  }
  if (m_options.verbose)
    return;
  m_progress.Clear();
  char row[64];
  std::snprintf(row, sizeof(row), "%6u  %10llu  ", message.number,
                static_cast<unsigned long long>(message.size));
  m_out << row << message.subject << "\n";
  m_out.flush(); // a row per message, as it is reported
}

void CliHost::OnText(int32_t code, const char *text) {
  const std::string value = text ? text : "";
  switch (code) {
  case EVENT_LOG:
    if (m_options.json) {
      Json("log", "text", value);
    } else if (m_options.verbose) {
      m_progress.Clear();
      m_out << value << "\n";
    }
    break;
  case EVENT_START:
    if (m_options.json)
      Json("start", "source", value);
    break;
  case EVENT_COLUMN_TITLE:
    if (m_options.json)
      Json("column_title", "text", value);
    break;
  case EVENT_ERROR_TEXT:
  case EVENT_SHARE_VIOLATION:
    m_errors.push_back(value);
    if (m_options.json)
      Json(code == EVENT_ERROR_TEXT ? "error" : "share_violation", "text",
           value);
    break;
  case EVENT_TEMP_OPEN_FAILED:
    m_errors.push_back("Cannot create temporary file " + value);
    if (m_options.json)
      Json("temp_open_failed", "path", value);
    break;
  case EVENT_FILE_ERROR:
    m_errors.push_back("The scan ended on a file error.");
    if (m_options.json)
      Json("file_error", nullptr, "");
    break;
  case EVENT_UNKNOWN_ERROR:
    m_errors.push_back("The scan ended on an unknown error.");
    if (m_options.json)
      Json("unknown_error", nullptr, "");
    break;
  default:
    break;
  }
}

bool CliHost::RunScan(const Scan &scan, int32_t &result, uint32_t &messages) {
  std::error_code ec;
  const bool created = !fs::exists(scan.folder, ec);
  if (created && !fs::create_directories(scan.folder, ec)) {
    m_errors.push_back("cannot create the output folder '" + scan.folder +
                       "': " + ec.message());
    return true;
  }
  m_opened = false;
  m_lastPercent = -1;
  m_messages = 0;
  m_progress.Start(scan.name, m_sourceSize);
  if (m_options.json)
    Json("scan", "layout", scan.name);
  else if (scan.layout == BlockLayout::Live)
    m_out << "Messages the folder holds:\n";
  else if (std::string(scan.name) == "deleted")
    m_out << "Deleted messages:\n";
  m_out.flush();

  RunOptions options;
  options.layout = scan.layout;
  options.events = EventPolicy::Thinned;
  options.observer = this;
  result = RunRecovery(m_options.source.c_str(), scan.folder.c_str(),
                       &CliHost::Callback, this, options);
  m_progress.Clear();
  messages = m_messages;
  if (created && (!m_opened || (scan.removeWhenEmpty && messages == 0)) &&
      fs::is_empty(scan.folder, ec))
    fs::remove(scan.folder, ec); // leave no empty folder behind
  return m_opened;
}

int CliHost::Run() {
  std::error_code ec;
  const std::string folder = m_options.outputFolder.empty()
                                 ? DefaultOutputFolder(m_options.source)
                                 : m_options.outputFolder;
  const fs::path folderPath(folder);
  if (fs::exists(folderPath, ec) && !fs::is_directory(folderPath, ec)) {
    m_err << "zervo: the output folder '" << folder
          << "' is a file; name a folder with -o\n";
    return kFailed;
  }
  m_sourceSize = fs::file_size(m_options.source, ec);
  if (ec)
    m_sourceSize = 0;

  // The engine's own rule picks the format: ".mbx" in any case.
  const bool mbx =
      GetFileExtension(m_options.source.c_str()).CompareNoCase(".mbx") == 0;
  std::vector<Scan> scans;
  if (mbx) {
    scans.push_back({"mbx", BlockLayout::Engine, folder, false});
  } else {
    if (m_options.live)
      scans.push_back({"live", BlockLayout::Live, folder, false});
    if (m_options.deleted)
      scans.push_back({"deleted", BlockLayout::Engine,
                       m_options.live ? (folderPath / "deleted").string()
                                      : folder,
                       m_options.live});
  }

  bool opened = true, found = false;
  std::vector<std::pair<const char *, uint32_t>> counts;
  uint32_t total = 0;
  for (const Scan &scan : scans) {
    int32_t result = 0;
    uint32_t messages = 0;
    opened = RunScan(scan, result, messages);
    if (!opened)
      break;
    found = found || result == 1;
    counts.emplace_back(scan.name, messages);
    total += messages;
    if (s_interrupts.load() != 0)
      break;
  }
  if (!opened && fs::exists(folderPath, ec) && fs::is_empty(folderPath, ec) &&
      m_options.outputFolder.empty())
    fs::remove(folderPath, ec);

  const bool interrupted = s_interrupts.load() != 0;
  if (m_options.json) {
    report::Json done = {{"event", "done"},
                         {"result", found ? 1 : 0},
                         {"messages", total}};
    report::Json perScan = report::Json::object();
    for (const auto &c : counts)
      perScan[c.first] = c.second;
    done["scans"] = perScan;
    done["output"] = folder;
    done["interrupted"] = interrupted;
    report::WriteJsonLine(m_out, done);
  } else {
    for (const std::string &e : m_errors)
      m_err << "zervo: " << e << "\n";
    if (opened) {
      m_out << total << (total == 1 ? " message" : " messages")
            << " recovered into " << folder;
      if (!mbx) {
        m_out << " (";
        for (size_t i = 0; i < counts.size(); ++i)
          m_out << (i ? ", " : "") << counts[i].second << " "
                << (std::string(counts[i].first) == "live" ? "held"
                                                           : counts[i].first);
        m_out << ")";
      }
      m_out << "\n";
      if (interrupted)
        m_out << "Interrupted: the messages written so far are kept.\n";
    }
  }
  m_out.flush();
  if (!opened)
    return kFailed;
  return found ? kFoundMessages : kFoundNone;
}
