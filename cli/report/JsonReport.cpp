// JSON Lines for scripts (see JsonReport.h).
#include "report/JsonReport.h"

#include <algorithm>
#include <cstring>

#include "naming/ScanTable.h"
#include "report/JsonLines.h"
#include "report/MessageWords.h"
#include "zervo/zervo.h"

namespace report {

void JsonReport::Line(const Json &object) {
  WriteJsonLine(m_out, object, false);
  m_flush.After(m_out);
}

void JsonReport::Complaint(const std::string &line) {
  m_err << "zervo: " << line << "\n";
  Line({{"event", "complaint"}, {"text", line}});
}

void JsonReport::Skipped(const std::string &path, const std::string &why) {
  Line({{"event", "skipped"}, {"source", path}, {"reason", why}});
}

void JsonReport::Begin(const ScansBegin &scans) {
  m_lastPercent = -1;
  m_sourceSize = scans.sourceSize;
  for (MessageScan scan : scans.scans)
    Line({{"event", "scan"},
          {"layout", naming::KindOf(scan).layoutName},
          {"scan", naming::KindOf(scan).name},
          {"source_size", scans.sourceSize}});
}

void JsonReport::EngineEvent(int32_t code, const void *data) {
  const char *text = static_cast<const char *>(data);
  auto event = [&](const char *name, const char *key) {
    Json line = {{"event", name}};
    if (key != nullptr)
      line[key] = std::string(text != nullptr ? text : "");
    Line(line);
  };
  switch (code) {
  case EVENT_COLUMN_COUNT:
    Line({{"event", "column_count"},
          {"value", *static_cast<const int32_t *>(data)}});
    break;
  case EVENT_LOG:
    event("log", "text");
    break;
  case EVENT_START:
    event("start", "source");
    break;
  case EVENT_COLUMN_TITLE:
    event("column_title", "text");
    break;
  case EVENT_ERROR_TEXT:
    event("error", "text");
    break;
  case EVENT_SHARE_VIOLATION:
    event("share_violation", "text");
    break;
  case EVENT_FILE_ERROR:
    event("file_error", nullptr);
    break;
  case EVENT_UNKNOWN_ERROR:
    event("unknown_error", nullptr);
    break;
  default:
    break;
  }
}

void JsonReport::Progress(uint8_t percent, uint64_t bytes) {
  if (percent == m_lastPercent)
    return;
  m_lastPercent = percent;
  Line({{"event", "progress"},
        {"percent", percent},
        {"bytes", std::min(bytes, m_sourceSize)}});
}

void JsonReport::Message(const MessageReport &message) {
  // The manifest's columns in their order (its file as "path"), then what
  // the stream alone tells: the chain's shift, whether it was written.
  Json line = {{"event", "message"}};
  for (const zervo::write::ManifestColumn &column :
       zervo::write::kManifestColumns)
    line[std::strcmp(column.name, "file") == 0 ? "path" : column.name] =
        column.value(message.row);
  line["shift"] = message.shift;
  line["written"] = message.written;
  line["wholeness"] = WholenessName(message.wholeness);
  Line(line);
}

void JsonReport::Missing(const MessageReport &message) {
  Json line = {{"event", "missing"}};
  line.update(zervo::write::ManifestJson(message.row));
  Line(line);
}

void JsonReport::SourceDone(const SourceReport &source) {
  // What became of the folder file, and why it was not recovered or its
  // scan ended early: the host's reasons (a source refused before it is
  // opened, an output folder that cannot be made) have no engine event of
  // their own.
  Line({{"event", "source"},
        {"source", source.path},
        {"folder", source.folder},
        {"folder_list", source.folderList},
        {"opened", source.opened},
        {"found", source.found},
        {"kept", source.kept},
        {"errors", source.errors},
        {"scanned_bytes", source.scanned.bytes},
        {"to_the_end", source.scanned.toTheEnd},
        {"unreadable_bytes", source.unreadableBytes}});
  const IndexReport &index = source.index;
  if (!index.read)
    return;
  Line({{"event", "index"},
        {"source", source.path},
        {"folder_name", index.folderName},
        {"listed", index.listed},
        {"whole", index.whole},
        {"cut", index.cut},
        {"damaged", index.damaged},
        {"not_found", index.notFound},
        {"not_read", index.notRead},
        {"unlisted", index.unlisted},
        {"damage", index.damage.empty() ? Json() : Json(index.damage)}});
}

void JsonReport::Done(const RunReport &run) {
  Json line = {{"event", "done"},
               {"result", run.found != 0 ? 1 : 0},
               {"messages", run.dryRun ? 0u : run.kept},
               {"found", run.found},
               {"not_written", run.notWritten},
               {"over_limit", run.overLimit},
               {"cut", run.cut},
               {"whole", run.whole},
               {"damaged", run.damaged},
               {"fragments", run.fragments},
               {"duplicates", run.duplicates},
               {"dry_run", run.dryRun},
               {"sources", run.sources},
               {"skipped", run.skipped},
               {"unreadable", run.unread},
               {"output", run.outputFolder},
               {"interrupted", run.interrupted},
               {"status", run.status}};
  // The pieces of the sources that could not be read: the first few.
  line["unreadable_bytes"] = run.unreadableBytes;
  line["unreadable_range_count"] = run.unreadableRangeCount;
  line["unreadable_ranges"] = Json::array();
  for (const auto &[source, range] : run.firstUnreadable)
    line["unreadable_ranges"].push_back(
        {{"source", source}, {"offset", range.first}, {"bytes", range.second}});
  WriteJsonLine(m_out, line); // the last line: flushed
}

} // namespace report
