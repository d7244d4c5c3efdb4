// The host's recovery of a set of sources (see Recovery.h).
#include "recovery/Recovery.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "classlib/CException.h"
#include "driver/Driver.h"
#include "io/CFile64.h"
#include "mail/EncodedWords.h"
#include "mail/MailDate.h"
#include "naming/ScanTable.h"
#include "report/MessageWords.h"

namespace fs = std::filesystem;

namespace recovery {

namespace {

// The unreadable ranges a source's line and the run's JSON list.
constexpr size_t kListedUnreadable = 5;

// The manifest's status of a message.
const char *StatusOf(report::MessageState state, bool dryRun) {
  switch (state) {
  case report::MessageState::Kept:
    return dryRun ? "found" : "written";
  case report::MessageState::Duplicate:
    return "duplicate";
  case report::MessageState::OverLimit:
    return "over_limit";
  case report::MessageState::Interrupted:
    return "interrupted";
  case report::MessageState::NotWritten:
    break;
  }
  return "not_written";
}

// The threads that walk an image: ZERVO_WALK_THREADS when it names a
// number from 1 on, else 0 (one a core).
uint32_t WalkThreadsFromEnvironment() {
  const char *text = std::getenv("ZERVO_WALK_THREADS");
  const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return value > 0 && value <= 256 ? static_cast<uint32_t>(value) : 0;
}

// The length of a source through the engine's own file handle: a file's
// size, a disk's end (past 4 GiB too); nullopt when it cannot be learnt,
// and `opened` false when the source cannot even be opened (the engine
// then says why).
std::optional<uint64_t> SourceLength(const std::string &source, bool &opened) {
  CFile64 file;
  opened = file.Open(source.c_str(),
                     CFile64::typeBinary | CFile64::shareDenyWrite) != FALSE;
  if (!opened)
    return std::nullopt;
  try {
    return file.GetLength();
  } catch (CException *e) {
    e->Delete();
    return std::nullopt;
  }
}

} // namespace

Recovery::Recovery(HostOptions options, const std::atomic<int> &cancel,
                   report::Reporter &reporter)
    : m_options(std::move(options)), m_cancel(cancel), m_reporter(reporter),
      m_tally(m_options.dryRun, m_options.dedup) {}

int32_t ZERVO_CALL Recovery::Callback(int32_t code, const void *data,
                                      void *context) {
  Recovery &run = *static_cast<Recovery *>(context);
  switch (code) {
  case EVENT_CANCEL_QUERY:
    return run.m_cancel.load(std::memory_order_relaxed) != 0 ? 1 : 0;
  case EVENT_PROGRESS:
    // Under the thinned policy each progress event stands for a stride of
    // positions walked (by whichever walk sent it); events past the
    // source's length come while the messages found are written.
    run.m_walked += kThinnedEventStride;
    run.m_all.Progress(*static_cast<const uint8_t *>(data), run.m_walked);
    return 0;
  case EVENT_COLUMN_COUNT:
    run.m_opened = true;
    break;
  case EVENT_ERROR_TEXT:
  case EVENT_SHARE_VIOLATION:
    run.m_errors.push_back(data != nullptr ? static_cast<const char *>(data)
                                           : "");
    break;
  case EVENT_FILE_ERROR:
    run.m_errors.push_back("The scan ended on a file error.");
    break;
  case EVENT_UNKNOWN_ERROR:
    run.m_errors.push_back("The scan ended on an unknown error.");
    break;
  default:
    break;
  }
  run.m_all.EngineEvent(
      code, data != nullptr || code == EVENT_COLUMN_COUNT ? data : "");
  return 0;
}

void Recovery::OnOutcome(const zervo::write::MessageOutcome &outcome) {
  const MessageRecord &message = outcome.record;
  report::MessageReport report;
  report.scan = message.scan;
  report.state = m_tally.Count(outcome, m_source);
  report.shift = message.shift;
  report.written = message.written;
  report.broken = message.ending.how == MessageEnd::Broken;
  report.brokenAt = message.ending.at;
  zervo::write::ManifestRow &row = report.row;
  row.source = m_source;
  row.scan = naming::KindOf(message.scan).name;
  row.number = message.number;
  row.offset = message.offset;
  row.size = message.size;
  row.sha256 = outcome.sha256;
  row.subject = message.subject;
  row.from = outcome.from;
  if (outcome.date)
    row.date = mail::FormatIso8601(*outcome.date);
  if (message.written)
    row.file = message.path;
  row.mboxIndex = outcome.mboxIndex;
  row.reason = outcome.reason;
  row.duplicateOf = outcome.duplicateOf;
  row.unreadableBytes = message.unreadableBytes;
  row.status = StatusOf(report.state, m_options.dryRun);
  row.to = outcome.to;
  report.wholeness = outcome.wholeness;
  report.received = outcome.received;
  report::PutIntegrityWords(outcome, row);
  row.likelyContinues = m_continuations.Found(message, outcome.fragment);
  m_index.Annotate(message, outcome, row);
  m_all.Message(report);
}

std::unique_ptr<zervo::write::HostWriter>
Recovery::MakeWriter(const PlannedScan &scan, const host::Folder &folder) {
  zervo::write::WriterOptions output;
  output.output = m_options.dryRun ? zervo::write::MessageOutput::None
                  : m_options.inMemory != nullptr
                      ? zervo::write::MessageOutput::Memory
                  : m_options.mbox    ? zervo::write::MessageOutput::Mbox
                  : m_options.maildir ? zervo::write::MessageOutput::Maildir
                                      : zervo::write::MessageOutput::Eml;
  output.memory = m_options.inMemory;
  output.memoryFolder = scan.relativeFolder;
  output.mboxStem = scan.mboxStem;
  output.digests = m_options.json || m_manifest.IsOpen() || m_options.dedup;
  output.kept = m_tally.Kept();
  output.budget = &m_budget;
  // A Maildir name holds the message's flags, an mbox's From_ line its
  // time of receipt: its index entry is looked at before it is written.
  output.fromIndex = [this](const MessageRecord &record,
                            zervo::write::MessageOutcome &outcome) {
    m_index.Peek(record, outcome);
  };
  return std::make_unique<zervo::write::HostWriter>(
      folder,
      host::NamesCountUtf16Units() ? naming::NameStyle::Windows
                                   : naming::NameStyle::Posix,
      m_cancel, [this](const zervo::write::MessageOutcome &o) { OnOutcome(o); },
      output);
}

bool Recovery::RunScan(const PlannedScan &scan, const host::Folder &folder) {
  m_opened = false;
  m_walked = 0;
  m_tally.BeginScan(scan.scan);
  m_all.Begin({{scan.scan}, {scan.headed}, false, m_sourceSize});

  const std::unique_ptr<zervo::write::HostWriter> writer =
      MakeWriter(scan, folder);
  const naming::ScanKind &kind = naming::KindOf(scan.scan);
  RunOptions options;
  options.scan = kind.source;
  options.layout = kind.layout;
  options.widePositions = true;
  options.scanned = &m_scanned;
  options.unreadable = &m_unreadable;
  options.events = EventPolicy::Thinned;
  options.writer = writer.get();
  RunRecovery(m_source.c_str(), scan.folder.c_str(), &Recovery::Callback, this,
              options);
  writer->Close();
  m_all.End();
  return m_opened;
}

bool Recovery::RunOnePass(const PlannedSource &source,
                          const SourceFolders &folders) {
  m_opened = false;
  m_walked = 0;
  report::ScansBegin begin;
  begin.onePass = true;
  begin.sourceSize = m_sourceSize;
  for (const PlannedScan &scan : source.scans) {
    m_tally.BeginScan(scan.scan);
    begin.scans.push_back(scan.scan);
    begin.headed.push_back(scan.headed);
  }
  m_all.Begin(begin);

  // Each message goes to the writer of its scan's folder.
  struct ByScan final : MessageWriter {
    std::unique_ptr<zervo::write::HostWriter> writers[3];
    void Write(MessageRecord &record, MessageBytes &bytes) override {
      writers[int(record.scan)]->Write(record, bytes);
    }
  } byScan;
  for (size_t i = 0; i < source.scans.size(); ++i)
    byScan.writers[int(source.scans[i].scan)] =
        MakeWriter(source.scans[i], folders.Of(i));
  RunOptions options;
  options.scan = SourceScan::All;
  options.widePositions = true;
  options.scanned = &m_scanned;
  options.unreadable = &m_unreadable;
  options.events = EventPolicy::Thinned;
  options.walkThreads = m_options.walkThreads != 0
                            ? m_options.walkThreads
                            : WalkThreadsFromEnvironment();
  options.writer = &byScan;
  RunRecovery(m_source.c_str(), source.scans[0].folder.c_str(),
              &Recovery::Callback, this, options);
  for (const auto &writer : byScan.writers)
    if (writer)
      writer->Close();
  m_all.End();
  return m_opened;
}

report::SourceReport Recovery::RunSource(const PlannedSource &source) {
  report::SourceReport result;
  result.path = source.path;
  result.folder = source.folder;
  result.single = source.sub.empty();
  result.folderList = source.folderList;
  result.perScan = source.perScan;
  result.dryRun = m_options.dryRun;
  m_source = source.path;
  m_errors.clear();
  m_unreadable.Clear();
  m_tally.BeginSource();
  m_continuations.Begin();
  m_scanned = ScanExtent();
  // A pipe or a terminal would be waited on, not read: refused before it
  // is opened.
  if (const std::string why = SourceRefusal(source.path, false); !why.empty()) {
    result.errors.push_back("cannot read the source: " + why);
    return result;
  }
  // The output limit is a multiple of the source's length: a source whose
  // length cannot be learnt is not read (the engine says why one that
  // cannot be opened is not), rather than written without a limit.
  bool opened = false;
  const std::optional<uint64_t> length = SourceLength(source.path, opened);
  if (opened && !length && m_options.outputLimit != 0) {
    result.errors.push_back("cannot read the source: its length cannot be "
                            "learnt (--output-limit 0 reads it without a "
                            "limit)");
    return result;
  }
  m_sourceSize = length.value_or(0);
  m_budget = zervo::write::OutputBudget();
  m_budget.limited = m_options.outputLimit != 0;
  m_budget.limit = m_sourceSize * m_options.outputLimit;
  m_index.Begin(source);

  SourceFolders folders;
  if (m_options.dryRun || m_options.inMemory != nullptr) {
    folders.OpenNone(source);
  } else if (std::string why; !folders.Open(m_root, source, why)) {
    // This file's messages cannot be written; the others' still can.
    result.errors.push_back(why);
    result.folderRefused = true;
  }
  if (result.folderRefused) {
    // Nothing runs.
  } else if (source.onePass) {
    result.opened = RunOnePass(source, folders);
  } else {
    for (size_t i = 0; i < source.scans.size(); ++i) {
      result.opened = RunScan(source.scans[i], folders.Of(i));
      if (!result.opened || m_cancel.load() != 0)
        break;
    }
  }
  folders.Close();
  result.counts = m_tally.SourceCounts();
  result.found = m_tally.SourceFound();
  result.kept = m_tally.SourceKept();
  result.scanned = m_scanned;
  result.errors.insert(result.errors.end(), m_errors.begin(), m_errors.end());
  if (!result.opened && !result.folderRefused && result.errors.empty())
    result.errors.push_back("cannot open the source");
  m_index.End(
      result.opened && m_cancel.load() == 0 && result.errors.empty(), m_source,
      result, [this](const report::MessageReport &row) { m_all.Missing(row); },
      m_cancel);
  result.unreadableBytes = m_unreadable.Bytes();
  result.unreadableRangeCount = m_unreadable.Count();
  for (const UnreadableRanges::Range &range :
       m_unreadable.First(kListedUnreadable))
    result.firstUnreadable.emplace_back(range.offset, range.bytes);
  return result;
}

int Recovery::Run() {
  const Plan plan = MakePlan(m_options, &m_cancel);
  report::RunReport run;
  run.outputFolder = plan.outputFolder;
  run.dryRun = m_options.dryRun;
  run.single = plan.single;
  run.sources = plan.sources.size();
  run.allListed = plan.listed;
  run.outputLimit = m_options.outputLimit;
  m_all.Add(m_manifest); // written only once it is open
  m_all.Add(m_reporter);
  for (const Notice &notice : plan.notices)
    if (notice.kind == Notice::Skipped) {
      ++run.skipped;
      m_all.Skipped(notice.path, notice.text);
    } else {
      m_all.Complaint(notice.text);
    }
  // Every run that starts ends with Done, however it ends.
  auto early = [&](int status, const std::string &complaint) {
    if (!complaint.empty())
      m_all.Complaint(complaint);
    run.early = true;
    run.status = status;
    m_all.Done(run);
    return status;
  };
  if (plan.interrupted) {
    run.interrupted = true;
    run.terminated = m_cancel.load() >= kCancelByTerminate;
    return early(run.terminated ? kTerminated : kInterrupted, "");
  }
  if (plan.sources.empty())
    return early(plan.listed ? kFoundNone : kFailed, "");
  if (const std::string risk = SourceAtRisk(plan, m_options); !risk.empty())
    return early(kFailed, risk);
  // A dry run and a run in memory make no folder.
  const bool folders = !m_options.dryRun && m_options.inMemory == nullptr;
  if (folders && host::KindOf(plan.outputFolder) == host::PathKind::Other)
    return early(kFailed, "the output folder '" + plan.outputFolder +
                              "' is a file; name a folder with -o");
  if (!m_options.manifest.empty()) {
    std::string error;
    if (!m_manifest.Open(m_options.manifest, error))
      return early(kFailed, "cannot create the manifest '" +
                                m_options.manifest + "': " + error);
  }
  // DIR: made when missing, and opened once; every folder of the run is
  // made and entered under it. DIR itself may be a link to a folder.
  bool rootMade = false;
  if (folders) {
    std::string error;
    if (host::KindOf(plan.outputFolder) == host::PathKind::Missing) {
      if (!host::MakeFolders(plan.outputFolder, error))
        return early(kFailed, "cannot make the output folder '" +
                                  plan.outputFolder + "': " + error);
      rootMade = true;
    }
    if (!m_root.Open(plan.outputFolder, false, error))
      return early(kFailed, "cannot use the output folder '" +
                                plan.outputFolder + "': " + error);
  }

  for (const PlannedSource &source : plan.sources) {
    const report::SourceReport result = RunSource(source);
    run.found += result.found;
    run.kept += result.kept;
    run.unreadableBytes += result.unreadableBytes;
    run.unreadableRangeCount += result.unreadableRangeCount;
    for (const auto &range : result.firstUnreadable)
      if (run.firstUnreadable.size() < kListedUnreadable)
        run.firstUnreadable.emplace_back(source.path, range);
    m_all.SourceDone(result);
    // A file whose folder was refused, or that could not be read, is not
    // recovered; the others go on.
    if (!result.opened)
      ++run.unread;
    if (m_cancel.load() != 0)
      break;
  }
  // DIR made for one source that could not be read goes again.
  m_root.Close();
  std::error_code ignored;
  if (rootMade && plan.single && run.unread != 0)
    fs::remove(plan.outputFolder, ignored);

  run.interrupted = m_cancel.load() != 0;
  run.terminated = m_cancel.load() >= kCancelByTerminate;
  // Every row reached the manifest's file.
  const bool manifestWhole = m_manifest.Close();
  if (!manifestWhole)
    m_all.Complaint("the manifest '" + m_options.manifest +
                    "' could not be written whole");
  m_tally.Into(run);
  run.status = StatusOf(run, manifestWhole);
  m_all.Done(run);
  return run.status;
}

} // namespace recovery
