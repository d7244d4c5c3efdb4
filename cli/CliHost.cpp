// The command-line host (see CliHost.h). It runs the scans under the
// thinned event policy: a cancel query and a progress event once every
// kThinnedEventStride positions, so its callback costs nothing per byte. It
// answers the cancel query from one atomic flag and redraws the progress
// line when the percentage changes or when the clock says the rate or time
// left moved.
#include "CliHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "engine/Driver.h"
#include "output/PathNames.h"

namespace fs = std::filesystem;

std::atomic<int> CliHost::s_interrupts{0};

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

std::string JsonEscape(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20) {
        char buffer[8];
        std::snprintf(buffer, sizeof(buffer), "\\u%04x", c);
        out += buffer;
      } else {
        out += static_cast<char>(c);
      }
    }
  }
  return out;
}

void CliHost::Json(const char *event, const char *key,
                   const std::string &value) {
  m_out << "{\"event\":\"" << event << "\"";
  if (key)
    m_out << ",\"" << key << "\":\"" << JsonEscape(value) << "\"";
  m_out << "}\n";
}

void CliHost::JsonNumber(const char *event, const char *key, uint64_t value) {
  m_out << "{\"event\":\"" << event << "\",\"" << key << "\":" << value
        << "}\n";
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
      host.JsonNumber("column_count", "value",
                      uint64_t(*static_cast<const int32_t *>(data)));
    return 0;
  case EVENT_LOG:
    host.OnLog(static_cast<const char *>(data));
    return 0;
  default:
    host.OnText(code, static_cast<const char *>(data));
    return 0;
  }
}

void CliHost::OnProgress(uint8_t percent) {
  m_scanned += kThinnedEventStride;
  if (percent != m_lastPercent) {
    m_lastPercent = percent;
    if (m_options.json)
      JsonNumber("progress", "percent", percent);
    if (m_options.progressLine)
      DrawProgress(true);
  } else if (m_options.progressLine && m_scanned >= m_nextClockCheck) {
    DrawProgress(false);
  }
}

void CliHost::DrawProgress(bool) {
  m_nextClockCheck = m_scanned + kClockCheckBytes;
  using namespace std::chrono;
  const double seconds =
      duration<double>(steady_clock::now() - m_start).count();
  char line[160];
  // Until the scan has stepped over every byte, one progress event stands
  // for kThinnedEventStride bytes of the source.
  if (m_scanned <= m_sourceSize && seconds > 0.2) {
    const double rate = double(m_scanned) / seconds;
    const double left = rate > 0 ? double(m_sourceSize - m_scanned) / rate : 0;
    std::snprintf(line, sizeof(line), "%s: %3d%%  scanning  %.1f MB/s  %d:%02d left",
                  m_scanName, m_lastPercent < 0 ? 0 : m_lastPercent, rate / 1e6,
                  int(left) / 60, int(left) % 60);
  } else if (m_scanned > m_sourceSize) {
    std::snprintf(line, sizeof(line), "%s: %3d%%  writing messages", m_scanName,
                  m_lastPercent);
  } else {
    std::snprintf(line, sizeof(line), "%s: %3d%%  scanning", m_scanName,
                  m_lastPercent < 0 ? 0 : m_lastPercent);
  }
  if (m_drawn == line)
    return;
  m_err << "\r" << line;
  if (m_drawn.size() > std::strlen(line))
    m_err << std::string(m_drawn.size() - std::strlen(line), ' ');
  m_err.flush();
  m_drawn = line;
}

void CliHost::ClearProgress() {
  if (m_drawn.empty())
    return;
  m_err << "\r" << std::string(m_drawn.size(), ' ') << "\r";
  m_err.flush();
  m_drawn.clear();
}

namespace {

bool StartsWith(const char *text, const char *prefix, const char **rest) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(text, prefix, n) != 0)
    return false;
  *rest = text + n;
  return true;
}

} // namespace

void CliHost::OnLog(const char *text) {
  if (m_options.json) {
    Json("log", "text", text);
  } else if (m_options.verbose) {
    ClearProgress();
    m_out << text << "\n";
  }
  // The six report lines of a message: start (number), a fixed line, the
  // subject, the size, finish and "-".
  const char *rest = nullptr;
  if (StartsWith(text, "Start processing email (No.", &rest)) {
    m_number = static_cast<uint32_t>(std::strtoul(rest, nullptr, 10));
    m_subject.clear();
    m_size = 0;
  } else if (StartsWith(text, "Message subject: ", &rest)) {
    m_subject = rest;
  } else if (StartsWith(text, "Email size: ", &rest)) {
    m_size = std::strtoull(rest, nullptr, 10);
  } else if (std::strcmp(text, "-") == 0) {
    ++m_messages;
    if (!m_options.json && !m_options.verbose) {
      ClearProgress();
      char row[64];
      std::snprintf(row, sizeof(row), "%6u  %10llu  ", m_number,
                    static_cast<unsigned long long>(m_size));
      m_out << row << m_subject << "\n";
      m_out.flush(); // a row per message, as it is reported
    }
  }
}

void CliHost::OnText(int32_t code, const char *text) {
  const std::string value = text ? text : "";
  switch (code) {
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
  m_scanName = scan.name;
  m_opened = false;
  m_lastPercent = -1;
  m_scanned = 0;
  m_nextClockCheck = 0;
  m_messages = 0;
  m_start = std::chrono::steady_clock::now();
  if (m_options.json)
    Json("scan", "layout", scan.name);
  else if (scan.live || std::string(scan.name) == "deleted")
    m_out << (scan.live ? "Messages the folder holds:\n"
                        : "Deleted messages:\n");
  m_out.flush();

  RunOptions options;
  options.layout = scan.live ? BlockLayout::Live : BlockLayout::Engine;
  options.events = EventPolicy::Thinned;
  result = RunRecovery(m_options.source.c_str(), scan.folder.c_str(),
                       &CliHost::Callback, this, options);
  ClearProgress();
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
    scans.push_back({"messages", false, folder, false});
  } else {
    if (m_options.live)
      scans.push_back({"live", true, folder, false});
    if (m_options.deleted)
      scans.push_back({"deleted", false,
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
    m_out << "{\"event\":\"done\",\"result\":" << (found ? 1 : 0)
          << ",\"messages\":" << total;
    for (const auto &c : counts)
      m_out << ",\"" << c.first << "\":" << c.second;
    m_out << ",\"output\":\"" << JsonEscape(folder)
          << "\",\"interrupted\":" << (interrupted ? "true" : "false")
          << "}\n";
  } else {
    for (const std::string &e : m_errors)
      m_err << "zervo: " << e << "\n";
    if (opened) {
      m_out << total << (total == 1 ? " message" : " messages")
            << " recovered into " << folder;
      if (counts.size() > 1 || (counts.size() == 1 && !mbx)) {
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
