// The command-line host (see CliHost.h). It runs the scans under the
// thinned event policy: a cancel query and a progress event once every
// kThinnedEventStride positions, so its callback costs nothing per byte. It
// answers the cancel query from one atomic flag. Every message reaches it
// as the engine's typed record, which its own writer fills in; the
// engine's report lines are only shown (--verbose, --json), never read.
#include "CliHost.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "driver/Driver.h"
#include "io/PathNames.h"
#include "platform/HostFiles.h"
#include "report/JsonLines.h"
#include "report/RowText.h"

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

// `n` with its digits in groups of three: 6,442,450,944.
std::string Grouped(uint64_t n) {
  std::string digits = std::to_string(n);
  for (size_t i = digits.size(); i > 3; i -= 3)
    digits.insert(i - 3, ",");
  return digits;
}

// The threads that walk an image: ZERVO_WALK_THREADS when it names a
// number from 1 on, else 0 (one a core).
uint32_t WalkThreadsFromEnvironment() {
  const char *text = std::getenv("ZERVO_WALK_THREADS");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 && value <= 256 ? static_cast<uint32_t>(value) : 0;
}

} // namespace

void CliHost::OnInterrupt() {
  if (s_interrupts.fetch_add(1) >= 1)
    host::NewFile::RemoveUnfinishedAndExit(kInterrupted);
}

void CliHost::OnTerminate() {
  host::NewFile::RemoveUnfinishedAndExit(kTerminated);
}

std::string CliHost::DefaultOutputFolder(const std::string &source,
                                         bool besideSource) {
  const fs::path path(source);
  std::string name = path.filename().string();
  if (name.empty())
    name = "folder";
  const fs::path where =
      besideSource ? fs::absolute(path).parent_path() : fs::current_path();
  return (where / (name + "-recovered")).string();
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

zervo::write::ManifestRow
CliHost::ManifestRowOf(const zervo::write::MessageOutcome &outcome) const {
  const MessageRecord &message = outcome.record;
  zervo::write::ManifestRow row;
  row.source = m_source;
  row.scan = ScanName(message.scan);
  row.number = message.number;
  row.offset = message.offset;
  row.size = message.size;
  row.sha256 = outcome.sha256;
  row.cut = message.cut;
  row.subject = message.subject;
  row.from = outcome.from;
  if (outcome.date)
    row.date = mail::FormatIso8601(*outcome.date);
  if (message.written)
    row.file = message.path;
  row.mboxIndex = outcome.mboxIndex;
  row.reason = outcome.reason;
  row.duplicateOf = outcome.duplicateOf;
  return row;
}

void CliHost::OnOutcome(const zervo::write::MessageOutcome &outcome) {
  const MessageRecord &message = outcome.record;
  // A copy not kept, as opposed to a message that could not be written.
  const bool duplicate = !outcome.duplicateOf.empty() && outcome.reason.empty();
  // In a dry run every message read whole stands for one written.
  const bool kept =
      message.written || (m_options.dryRun && !duplicate &&
                          !outcome.interrupted && !outcome.overLimit);
  // The counts of the message's scan: the last begun, or in one walk of
  // every scan the one that found it.
  Counts *scanCounts = &m_scanCounts.back().second;
  const std::string scanName =
      message.scan == MessageScan::Held ? "live" : ScanName(message.scan);
  for (auto &c : m_scanCounts)
    if (scanName == c.first)
      scanCounts = &c.second;
  Counts &counts = *scanCounts;
  ++counts.found;
  if (kept) {
    ++counts.written;
    if (message.cut)
      ++m_cut;
    if (m_options.dedup)
      m_kept.emplace(outcome.sha256,
                     m_options.dryRun
                         ? m_source + " (" + ScanName(message.scan) +
                               " message " + std::to_string(message.number) +
                               ")"
                         : message.path);
  } else if (duplicate) {
    ++m_duplicates;
  } else if (outcome.overLimit) {
    ++m_overLimit;
  } else if (!outcome.interrupted) {
    ++m_notWritten;
    ++m_notWrittenBy[outcome.reason];
  }
  const zervo::write::ManifestRow row = ManifestRowOf(outcome);
  if (m_manifestOpen)
    m_manifest.Write(row);
  if (m_options.json) {
    report::Json line = {{"event", "message"},
                         {"scan", ScanName(message.scan)},
                         {"number", message.number},
                         {"offset", message.offset},
                         {"shift", message.shift},
                         {"size", message.size},
                         {"cut", message.cut},
                         {"subject", message.subject},
                         {"written", message.written},
                         {"path", message.written ? message.path : ""}};
    line["reason"] = outcome.reason.empty() ? report::Json(nullptr)
                                            : report::Json(outcome.reason);
    line["date"] = outcome.date
                       ? report::Json(mail::FormatIso8601(*outcome.date))
                       : report::Json(nullptr);
    // The manifest's other fields, as the manifest has them.
    const nlohmann::json fields = zervo::write::ManifestJson(row);
    for (const char *key :
         {"source", "sha256", "from", "mbox_index", "duplicate_of"})
      line[key] = fields[key];
    report::WriteJsonLine(m_out, line);
    return;
  }
  if (m_options.verbose)
    return;
  m_progress.Clear();
  if (m_onePass && int(message.scan) != m_lastRowScan) {
    m_lastRowScan = int(message.scan);
    m_out << (message.scan == MessageScan::Held ? "Messages the folder holds:"
              : message.scan == MessageScan::Deleted ? "Deleted messages:"
                                                     : "MBX messages:")
          << "\n";
  }
  char number[64];
  std::snprintf(number, sizeof(number), "%6u  %10llu  ", message.number,
                static_cast<unsigned long long>(message.size));
  // A message without a subject is shown by the name it was given. A
  // subject's control characters (an encoded line feed or escape sequence)
  // would break the row or drive the terminal.
  m_out << number
        << (message.subject.empty() ? "Email " + std::to_string(message.number)
                                    : report::RowText(message.subject));
  if (kept && message.cut)
    m_out << "  (cut)";
  if (outcome.interrupted)
    m_out << "  (interrupted: not kept)";
  else if (duplicate)
    m_out << "  (duplicate of " << outcome.duplicateOf << ")";
  else if (!kept)
    m_out << "  (not written: " << outcome.reason << ")";
  m_out << "\n";
  m_out.flush(); // a row per message, as it is written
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

std::unique_ptr<zervo::write::HostWriter>
CliHost::MakeWriter(const Scan &scan, const host::Folder &folder) {
  zervo::write::WriterOptions output;
  output.output = m_options.dryRun ? zervo::write::MessageOutput::None
                  : m_options.mbox ? zervo::write::MessageOutput::Mbox
                                   : zervo::write::MessageOutput::Eml;
  output.mboxStem = scan.mboxStem;
  output.digests = m_options.json || m_manifestOpen || m_options.dedup;
  output.kept = m_options.dedup ? &m_kept : nullptr;
  output.budget = &m_budget;
  return std::make_unique<zervo::write::HostWriter>(
      folder,
      host::NamesCountUtf16Units() ? naming::NameStyle::Windows
                                   : naming::NameStyle::Posix,
      s_interrupts,
      [this](const zervo::write::MessageOutcome &o) { OnOutcome(o); }, output);
}

bool CliHost::RunScan(const Scan &scan, const host::Folder &folder) {
  m_opened = false;
  m_lastPercent = -1;
  m_scanCounts.emplace_back(scan.name, Counts());
  m_progress.Start(scan.name, m_sourceSize);
  if (m_options.json)
    Json("scan", "layout", scan.name);
  else if (scan.layout == BlockLayout::Live)
    m_out << "Messages the folder holds:\n";
  else if (std::string(scan.name) == "deleted")
    m_out << "Deleted messages:\n";
  else if (scan.sub != nullptr)
    m_out << "MBX messages:\n";
  m_out.flush();

  const std::unique_ptr<zervo::write::HostWriter> writer =
      MakeWriter(scan, folder);
  RunOptions options;
  options.scan = scan.source;
  options.layout = scan.layout;
  options.widePositions = true;
  options.scanned = &m_scanned;
  options.events = EventPolicy::Thinned;
  options.writer = writer.get();
  RunRecovery(m_source.c_str(), scan.folder.c_str(), &CliHost::Callback, this,
              options);
  writer->Close();
  m_progress.Clear();
  return m_opened;
}

bool CliHost::RunOnePass(const std::vector<Scan> &scans,
                         const std::vector<const host::Folder *> &folders) {
  m_opened = false;
  m_lastPercent = -1;
  m_onePass = true;
  m_lastRowScan = -1;
  for (const Scan &scan : scans) {
    m_scanCounts.emplace_back(scan.name, Counts());
    if (m_options.json)
      Json("scan", "layout", scan.name);
  }
  m_progress.Start("all", m_sourceSize);

  // Each message goes to the writer of its scan's folder.
  struct ByScan final : MessageWriter {
    std::unique_ptr<zervo::write::HostWriter> writers[3];
    void Write(MessageRecord &record, MessageBytes &bytes) override {
      writers[int(record.scan)]->Write(record, bytes);
    }
  } byScan;
  for (size_t i = 0; i < scans.size(); ++i) {
    const MessageScan scan =
        std::string(scans[i].name) == "mbx"    ? MessageScan::Mbx
        : scans[i].layout == BlockLayout::Live ? MessageScan::Held
                                               : MessageScan::Deleted;
    byScan.writers[int(scan)] = MakeWriter(scans[i], *folders[i]);
  }
  RunOptions options;
  options.scan = SourceScan::All;
  options.widePositions = true;
  options.scanned = &m_scanned;
  options.events = EventPolicy::Thinned;
  options.walkThreads = WalkThreadsFromEnvironment();
  options.writer = &byScan;
  RunRecovery(m_source.c_str(), scans[0].folder.c_str(), &CliHost::Callback,
              this, options);
  for (const auto &writer : byScan.writers)
    if (writer)
      writer->Close();
  m_progress.Clear();
  m_onePass = false;
  return m_opened;
}

bool CliHost::OpenScanFolders(const host::Folder &base,
                              const std::vector<Scan> &scans,
                              std::vector<std::unique_ptr<host::Folder>> &own,
                              std::vector<const host::Folder *> &folders,
                              std::vector<const char *> &made) {
  for (const Scan &scan : scans) {
    if (scan.sub == nullptr) {
      folders.push_back(&base);
      continue;
    }
    // Made for the run, entered only when it is a real folder: never
    // through a link, whatever it points to.
    own.push_back(std::make_unique<host::Folder>());
    bool madeNow = false;
    std::string error;
    if (!own.back()->OpenChild(base, scan.sub, madeNow, error)) {
      m_err << "zervo: '" << scan.folder << "' is in the way: " << error
            << (m_single && scans.size() > 1
                    ? " (move it away, or choose one scan with --only)"
                    : "")
            << "\n";
      return false;
    }
    if (madeNow)
      made.push_back(scan.sub);
    folders.push_back(own.back().get());
  }
  return true;
}

void CliHost::PrintSummary(const std::string &folder, bool perScan) {
  // A dry run tells what it found, a run what it wrote.
  auto count = [this](const Counts &c) {
    return m_options.dryRun ? c.found : c.written;
  };
  uint32_t total = 0;
  for (const auto &c : m_scanCounts)
    total += count(c.second);
  m_out << total << (total == 1 ? " message" : " messages");
  if (m_options.dryRun)
    m_out << " found in " << m_source;
  else
    m_out << " recovered into " << folder;
  if (perScan) {
    m_out << " (";
    for (size_t i = 0; i < m_scanCounts.size(); ++i)
      m_out << (i ? ", " : "") << count(m_scanCounts[i].second) << " "
            << (std::string(m_scanCounts[i].first) == "live"
                    ? "held"
                    : m_scanCounts[i].first);
    m_out << ")";
  }
  m_out << "\n";
}

void CliHost::PrintTrouble(bool interrupted) {
  if (m_cut != 0)
    m_out << m_cut << (m_cut == 1 ? " of them runs" : " of them run")
          << " past the end of the source and "
          << (m_options.dryRun ? "was read" : "was written")
          << " as far as it goes (cut).\n";
  if (m_duplicates != 0)
    m_out << m_duplicates << (m_duplicates == 1 ? " duplicate" : " duplicates")
          << " skipped\n";
  for (const auto &reason : m_notWrittenBy)
    m_out << reason.second << (reason.second == 1 ? " message" : " messages")
          << " could not be written: " << reason.first << "\n";
  if (m_overLimit != 0)
    m_out << m_overLimit
          << (m_overLimit == 1 ? " message was" : " messages were") << " not "
          << (m_options.dryRun ? "counted" : "written")
          << ": the messages of a source reached " << m_options.outputLimit
          << " times its size, which only chains that share their blocks "
             "can give (--output-limit 0 writes them all).\n";
  if (interrupted)
    m_out << "Interrupted: the messages written so far are kept.\n";
}

namespace {

// Whether `name` ends in .dbx or .mbx, in any case.
bool IsFolderFileName(const std::string &name) {
  const CString extension = GetFileExtension(name.c_str());
  return extension.CompareNoCase(".dbx") == 0 ||
         extension.CompareNoCase(".mbx") == 0;
}

// The style of names on this system.
naming::NameStyle NameStyleHere() {
  return host::NamesCountUtf16Units() ? naming::NameStyle::Windows
                                      : naming::NameStyle::Posix;
}

// Why `path` cannot be a source, told before it is opened: a folder (in a
// store), or what would be waited on rather than read (a pipe, a socket, a
// terminal); empty for a file or a disk. A source named on the command line
// that is missing or cannot be looked at is left to the engine, which says
// why it cannot be opened; an entry of a store is skipped with the reason.
std::string SourceRefusal(const std::string &path, bool inStore) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  switch (status.type()) {
  case fs::file_type::directory:
    return "it is a folder";
  case fs::file_type::fifo:
    return "it is a named pipe (FIFO), not a file or a disk";
  case fs::file_type::socket:
    return "it is a socket, not a file or a disk";
  case fs::file_type::character:
    return "it is a character device, not a file or a disk";
  default:
    break;
  }
  if (!ec || !inStore)
    return std::string();
  if (status.type() == fs::file_type::not_found &&
      host::KindOf(path) == host::PathKind::Link)
    return "it is a link to nothing";
  return ec.message();
}

} // namespace

HostOptions::Scans CliHost::ScansFor(const std::string &source) const {
  if (m_options.scans != HostOptions::Scans::ByName)
    return m_options.scans;
  std::error_code ec;
  if (fs::is_block_file(source, ec) ||
      !IsFolderFileName(fs::path(source).filename().string()))
    return HostOptions::Scans::All;
  // The engine's own rule: ".mbx" in any case.
  return GetFileExtension(source.c_str()).CompareNoCase(".mbx") == 0
             ? HostOptions::Scans::Mbx
             : HostOptions::Scans::Dbx;
}

void CliHost::Skip(const std::string &path, const std::string &why) {
  ++m_skipped;
  if (m_options.json)
    report::WriteJsonLine(
        m_out, {{"event", "skipped"}, {"source", path}, {"reason", why}});
  else
    m_err << "zervo: " << path << ": skipped: " << why << "\n";
}

bool CliHost::ListSources(std::vector<std::string> &files) {
  bool listed = true;
  for (const std::string &source : m_options.sources) {
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
      files.push_back(source);
      continue;
    }
    // A store folder: its folder files, directly inside it. An entry that
    // cannot be one (a folder, a pipe, a link to nothing or to itself) is
    // skipped with its reason, and the others are recovered.
    std::vector<std::string> inside;
    fs::directory_iterator entry(source, ec);
    for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
      const std::string path = entry->path().string();
      if (!IsFolderFileName(entry->path().filename().string()))
        continue;
      const std::string why = SourceRefusal(path, true);
      if (why.empty())
        inside.push_back(path);
      else
        Skip(path, why);
    }
    if (ec) {
      m_err << "zervo: cannot read the folder '" << source
            << "': " << ec.message() << "\n";
      listed = false;
      continue;
    }
    std::sort(inside.begin(), inside.end());
    if (inside.empty())
      m_err << "zervo: no folder file (.dbx, .mbx) in '" << source << "'\n";
    files.insert(files.end(), inside.begin(), inside.end());
  }
  return listed;
}

bool CliHost::KeepsSourcesIntact(const std::vector<std::string> &files) {
  std::vector<std::pair<std::string, host::FileId>> sources;
  const std::vector<std::string> *lists[] = {&m_options.sources, &files};
  for (const std::vector<std::string> *list : lists)
    for (const std::string &source : *list)
      if (const std::optional<host::FileId> id = host::IdOf(source))
        sources.emplace_back(source, *id);
  auto sourceAt = [&](const std::string &path) -> const std::string * {
    if (const std::optional<host::FileId> id = host::IdOf(path))
      for (const auto &source : sources)
        if (source.second == *id)
          return &source.first;
    return nullptr;
  };
  if (!m_options.manifest.empty())
    if (const std::string *source = sourceAt(m_options.manifest)) {
      m_err << "zervo: the manifest '" << m_options.manifest
            << "' is the source '" << *source
            << "': name another file with --manifest\n";
      return false;
    }
  if (!m_options.dryRun)
    if (const std::string *source = sourceAt(m_outputFolder)) {
      m_err << "zervo: the output folder '" << m_outputFolder
            << "' is the source '" << *source
            << "': name another folder with -o\n";
      return false;
    }
  return true;
}

CliHost::SourceResult CliHost::RunSource(const std::string &source,
                                         const std::string &sub) {
  std::error_code ec;
  m_source = source;
  m_scanCounts.clear();
  m_errors.clear();
  SourceResult result;
  // A pipe or a terminal would be waited on, not read: refused before it
  // is opened.
  if (const std::string why = SourceRefusal(source, false); !why.empty()) {
    m_errors.push_back("cannot read the source: " + why);
    return result;
  }
  m_sourceSize = fs::file_size(source, ec);
  if (ec) {
    // A disk has no file size: its length is where its end is.
    std::ifstream disk(source, std::ios::binary | std::ios::ate);
    const std::streamoff end = disk ? std::streamoff(disk.tellg()) : -1;
    m_sourceSize = end > 0 ? uint64_t(end) : 0;
  }
  m_budget = zervo::write::OutputBudget();
  m_budget.limit = m_sourceSize * m_options.outputLimit;

  const std::string folder =
      m_single ? m_outputFolder : (fs::path(m_outputFolder) / sub).string();
  const fs::path folderPath(folder);
  const HostOptions::Scans choice = ScansFor(source);
  const bool mbx = choice == HostOptions::Scans::Mbx;
  // The mboxes are named after the folder file, as its folder is.
  const std::string stem = naming::SourceFolderName(
      fs::path(source).filename().u8string(), NameStyleHere());
  // The deleted messages' .eml files go into a folder of their own, their
  // mbox beside the held messages'.
  const bool subfolder = m_options.live && !m_options.mbox;
  auto in = [&](const char *name) { return (folderPath / name).string(); };
  std::vector<Scan> scans;
  if (mbx) {
    scans.push_back(
        {"mbx", SourceScan::Mbx, BlockLayout::Engine, nullptr, stem, folder});
  } else if (choice == HostOptions::Scans::All) {
    // A disk image: each scan into its own subfolder (its mbox there too).
    if (m_options.live)
      scans.push_back({"live", SourceScan::Dbx, BlockLayout::Live, "held", stem,
                       in("held")});
    if (m_options.deleted)
      scans.push_back({"deleted", SourceScan::Dbx, BlockLayout::Engine,
                       "deleted", stem + "-deleted", in("deleted")});
    scans.push_back({"mbx", SourceScan::Mbx, BlockLayout::Engine, "mbx",
                     stem + "-mbx", in("mbx")});
  } else {
    if (m_options.live)
      scans.push_back(
          {"live", SourceScan::Dbx, BlockLayout::Live, nullptr, stem, folder});
    if (m_options.deleted)
      scans.push_back({"deleted", SourceScan::Dbx, BlockLayout::Engine,
                       subfolder ? "deleted" : nullptr, stem + "-deleted",
                       subfolder ? in("deleted") : folder});
  }

  m_scanned = ScanExtent();
  // The folders of this source, each opened where its parent is open, so
  // that no link on the way is followed; those made for it are removed
  // again when they end empty. A dry run makes none and writes into none.
  host::Folder none;
  host::Folder sourceFolder;
  bool sourceFolderMade = false;
  std::vector<std::unique_ptr<host::Folder>> own;
  std::vector<const host::Folder *> folders;
  std::vector<const char *> made;
  if (m_options.dryRun) {
    folders.assign(scans.size(), &none);
  } else {
    std::string error;
    const host::Folder *base = &m_root;
    if (!m_single) {
      if (!sourceFolder.OpenChild(m_root, sub, sourceFolderMade, error)) {
        m_err << "zervo: cannot use the output folder '" << folder
              << "': " << error << "\n";
        result.folderRefused = true;
      }
      base = &sourceFolder;
    }
    if (!result.folderRefused &&
        !OpenScanFolders(*base, scans, own, folders, made))
      result.folderRefused = true;
  }
  if (result.folderRefused) {
    // Nothing runs.
  } else if (choice == HostOptions::Scans::All && scans.size() == 3) {
    result.opened = RunOnePass(scans, folders);
  } else {
    for (size_t i = 0; i < scans.size(); ++i) {
      result.opened = RunScan(scans[i], *folders[i]);
      if (!result.opened || s_interrupts.load() != 0)
        break;
    }
  }
  own.clear(); // closed before empty folders are removed
  const host::Folder &base = m_single ? m_root : sourceFolder;
  for (const char *name : made)
    host::RemoveEmptyChild(base, name);
  if (sourceFolderMade) {
    sourceFolder.Close();
    host::RemoveEmptyChild(m_root, sub);
  }
  for (const auto &c : m_scanCounts) {
    result.found += c.second.found;
    result.written += c.second.written;
  }
  result.perScan = !mbx;
  result.scanned = m_scanned;
  if (!result.opened && !result.folderRefused && m_errors.empty())
    m_errors.push_back("cannot open the source");
  return result;
}

int CliHost::Run() {
  m_outputFolder =
      m_options.outputFolder.empty()
          ? DefaultOutputFolder(m_options.sources[0], m_options.besideSource)
          : m_options.outputFolder;
  std::vector<std::string> files;
  const bool listed = ListSources(files);
  m_single = m_options.sources.size() == 1 && files.size() == 1 &&
             files[0] == m_options.sources[0];
  // Every run that starts ends with its JSON `done`, however it ends.
  uint32_t found = 0, written = 0, unread = 0;
  bool interrupted = false;
  auto done = [&](int status) {
    if (m_options.json) {
      report::Json line = {{"event", "done"},
                           {"result", found != 0 ? 1 : 0},
                           {"messages", m_options.dryRun ? 0u : written},
                           {"found", found},
                           {"not_written", m_notWritten},
                           {"over_limit", m_overLimit},
                           {"cut", m_cut},
                           {"duplicates", m_duplicates},
                           {"dry_run", m_options.dryRun},
                           {"sources", files.size()},
                           {"skipped", m_skipped},
                           {"unreadable", unread},
                           {"output", m_outputFolder},
                           {"interrupted", interrupted},
                           {"status", status}};
      report::WriteJsonLine(m_out, line);
    }
    m_out.flush();
    return status;
  };
  if (!listed && files.empty())
    return done(kFailed);
  if (files.empty())
    return done(kFoundNone);
  if (!KeepsSourcesIntact(files))
    return done(kFailed);
  if (!m_options.dryRun &&
      host::KindOf(m_outputFolder) == host::PathKind::Other) {
    m_err << "zervo: the output folder '" << m_outputFolder
          << "' is a file; name a folder with -o\n";
    return done(kFailed);
  }
  if (!m_options.manifest.empty()) {
    std::string error;
    if (!m_manifest.Open(m_options.manifest, error)) {
      m_err << "zervo: cannot create the manifest '" << m_options.manifest
            << "': " << error << "\n";
      return done(kFailed);
    }
    m_manifestOpen = true;
  }
  // DIR: made when missing, and opened once; every folder of the run is
  // made and entered under it. DIR itself may be a link to a folder.
  bool rootMade = false;
  if (!m_options.dryRun) {
    std::string error;
    switch (host::KindOf(m_outputFolder)) {
    case host::PathKind::Missing:
      if (!host::MakeFolders(m_outputFolder, error)) {
        m_err << "zervo: cannot make the output folder '" << m_outputFolder
              << "': " << error << "\n";
        return done(kFailed);
      }
      rootMade = true;
      break;
    default:
      break;
    }
    if (!m_root.Open(m_outputFolder, false, error)) {
      m_err << "zervo: cannot use the output folder '" << m_outputFolder
            << "': " << error << "\n";
      return done(kFailed);
    }
  }

  bool refused = false;
  // Subfolder names given in this run, as the file system compares them
  // (Windows and most disks of the old client ignore case).
  std::map<std::string, int> names;
  for (const std::string &file : files) {
    std::string sub;
    if (!m_single) {
      sub = naming::SourceFolderName(fs::path(file).filename().u8string(),
                                     NameStyleHere());
      std::string key = sub;
      for (char &c : key)
        c = char(std::tolower(static_cast<unsigned char>(c)));
      if (int seen = names[key]++)
        sub += "(" + std::to_string(seen + 1) + ")";
    }
    const SourceResult r = RunSource(file, sub);
    const std::string target =
        m_single ? m_outputFolder : (fs::path(m_outputFolder) / sub).string();
    found += r.found;
    written += r.written;
    if (!m_options.json) {
      for (const std::string &e : m_errors)
        m_err << "zervo: " << (m_single ? "" : file + ": ") << e << "\n";
      if (r.opened && m_single) {
        if (!m_options.dryRun) // a dry run's one line follows the run
          PrintSummary(target, r.perScan);
      } else if (r.opened && r.found == 0)
        m_out << file << ": no message found\n";
      else if (r.opened)
        PrintSummary(target, r.perScan);
      if (r.opened && r.scanned.toTheEnd)
        m_out << "Scanned " << Grouped(r.scanned.bytes)
              << (r.scanned.bytes == 1 ? " byte" : " bytes")
              << ", to the end of the source.\n";
    }
    if (r.folderRefused) {
      refused = true;
      break;
    }
    if (!r.opened)
      ++unread;
    if (s_interrupts.load() != 0)
      break;
  }
  // DIR made for one source that could not be read goes again.
  m_root.Close();
  std::error_code ignored;
  if (rootMade && m_single && unread != 0)
    fs::remove(m_outputFolder, ignored);

  interrupted = s_interrupts.load() != 0;
  // Every row reached the manifest's file.
  const bool rowsWritten = !m_manifestOpen || m_manifest.Close();
  if (!rowsWritten)
    m_err << "zervo: the manifest '" << m_options.manifest
          << "' could not be written whole\n";
  const int status = refused || (m_single && unread != 0) ? kFailed
                     : interrupted                        ? kInterrupted
                     : unread != 0 || !listed             ? kFailed
                     : found == 0                         ? kFoundNone
                     : m_notWritten > 0 || !rowsWritten   ? kSomeNotWritten
                     : m_overLimit > 0                    ? kOverLimit
                                                          : kAllWritten;
  if (!m_options.json && !refused && (!m_single || unread == 0)) {
    if (m_options.dryRun)
      m_out << found << (found == 1 ? " message" : " messages")
            << " found (dry run: nothing written)\n";
    else if (!m_single)
      m_out << written << (written == 1 ? " message" : " messages")
            << " recovered from " << files.size() - unread << " of "
            << files.size() << " folder files into " << m_outputFolder << "\n";
    PrintTrouble(interrupted);
  }
  return done(status);
}
