// Rows and summaries for a person (see TextReport.h).
#include "report/TextReport.h"

#include <cstdio>

#include "naming/ScanTable.h"
#include "report/MessageWords.h"
#include "report/RowText.h"
#include "write/Integrity.h"
#include "zervo/zervo.h"

namespace report {

namespace {

// Groups the digits and uses the singular only for exactly one: 1 gives "1 byte", 4096 gives
// "4,096 bytes".
std::string Bytes(uint64_t n) {
  return TextReport::Grouped(n) + (n == 1 ? " byte" : " bytes");
}

// Unlike Bytes, the count is not grouped: 1234 gives "1234 messages".
std::string Messages(uint64_t n) {
  return std::to_string(n) + (n == 1 ? " message" : " messages");
}

} // namespace

std::string TextReport::Grouped(uint64_t n) { return report::Grouped(n); }

void TextReport::Complaint(const std::string &line) {
  m_err << "zervo: " << line << "\n";
}

void TextReport::Skipped(const std::string &path, const std::string &why) {
  m_err << "zervo: " << path << ": skipped: " << why << "\n";
}

// Resetting the last row's scan means that a new source's first row prints its heading, even when
// the previous source ended with a row of the same scan.
void TextReport::Begin(const ScansBegin &scans) {
  m_lastRowScan = -1;
  // A heading stands above rows only: it comes with the scan's first row
  // (with the engine's report lines, at once).
  m_headed = scans.headed;
  m_scans = scans.scans;
  // Reads scans[0] and headed[0], so a ScansBegin that is not one pass must carry at least one
  // scan. The flush puts the heading before the engine's lines.
  if (m_verbose && !scans.onePass && scans.headed[0]) {
    m_out << naming::KindOf(scans.scans[0]).heading << "\n";
    m_out.flush();
  }
}

// In verbose mode the data of an EVENT_LOG event is printed as a NUL-terminated string, one per
// line.
void TextReport::EngineEvent(int32_t code, const void *data) {
  if (code == EVENT_LOG && m_verbose)
    m_out << static_cast<const char *>(data) << "\n";
}

void TextReport::Message(const MessageReport &message) {
  // Verbose output shows the engine's report lines in place of rows, so no row is printed.
  if (m_verbose)
    return;
  const zervo::write::ManifestRow &row = message.row;
  // A heading is printed only when the scan differs from that of the previous row. After End
  // clears m_scans, a change of scan finds no entry and prints no heading.
  if (int(message.scan) != m_lastRowScan) {
    m_lastRowScan = int(message.scan);
    for (size_t i = 0; i < m_scans.size(); ++i)
      if (m_scans[i] == message.scan && m_headed[i])
        m_out << naming::KindOf(message.scan).heading << "\n";
  }
  // Right-aligns the number in 6 columns and the size in 10: number 7 and size 1234 give "     7
  // 1234  ".
  char number[64];
  std::snprintf(number, sizeof(number), "%6u  %10llu  ", row.number,
                static_cast<unsigned long long>(row.size));
  // A message without a subject is shown by the name it was given. A
  // subject's control characters (an encoded line feed or escape sequence)
  // would break the row or drive the terminal.
  // A fragment is shown by its file's name: it has no subject.
  m_out << number
        << (row.fragment          ? zervo::write::FragmentName(row.offset)
            : row.subject.empty() ? "Email " + std::to_string(row.number)
                                  : RowText(row.subject));
  // The notes on cut, unreadable and damaged bytes belong only to kept messages. The "likely
  // continues" note is printed in every state.
  const bool kept = message.state == MessageState::Kept;
  if (kept && row.cut && message.broken) {
    char at[32];
    // The break offset is printed in upper-case hex, for example 0x1A2B.
    std::snprintf(at, sizeof(at), "0x%llX",
                  static_cast<unsigned long long>(message.brokenAt));
    m_out << "  (cut: broken at " << at << ")";
  } else if (kept && row.cut) {
    m_out << "  (cut)";
  }
  if (kept && row.unreadableBytes != 0)
    m_out << "  (" << Grouped(row.unreadableBytes)
          << " unreadable bytes read as zeros)";
  if (kept && !row.damaged.empty())
    m_out << "  (damaged: " << row.damaged << ")";
  if (row.likelyContinues != 0)
    m_out << "  (likely continues number " << row.likelyContinues << ")";
  // OverLimit and NotWritten both print row.reason. Duplicate prints the name of the first copy
  // instead.
  switch (message.state) {
  case MessageState::Kept:
    break;
  case MessageState::Interrupted:
    m_out << "  (interrupted: not kept)";
    break;
  case MessageState::Duplicate:
    m_out << "  (duplicate of " << row.duplicateOf << ")";
    break;
  case MessageState::OverLimit:
  case MessageState::NotWritten:
    m_out << "  (not written: " << row.reason << ")";
    break;
  }
  m_out << "\n";
  m_flush.After(m_out); // a row per message, as it is written
}

void TextReport::SourceDone(const SourceReport &source) {
  // Errors are printed even for a source that could not be opened. For the run's single source,
  // the path prefix is left out.
  for (const std::string &e : source.errors)
    m_err << "zervo: " << (source.single ? "" : source.path + ": ") << e
          << "\n";
  if (!source.opened)
    return;
  // A dry run tells what it found, a run what it wrote; a dry run of one
  // folder file says it once, at the end.
  const bool dryRun = source.dryRun;
  if (source.single && dryRun) {
  } else if (!source.single && source.found == 0) {
    m_out << source.path
          << (source.folderList
                  ? ": the store's folder list, no message in it\n"
                  : ": no message found\n");
  } else {
    // Each count pair holds the found count first and the kept count second. The dry run shows the
    // first and a real run the second, for example " (4 <name>, 2 <name>)".
    m_out << Messages(dryRun ? source.found : source.kept);
    if (dryRun)
      m_out << " found in " << source.path;
    else
      m_out << " recovered into " << source.folder;
    if (source.perScan) {
      m_out << " (";
      for (size_t i = 0; i < source.counts.size(); ++i) {
        const auto &[scan, counts] = source.counts[i];
        m_out << (i ? ", " : "") << (dryRun ? counts.first : counts.second)
              << " " << naming::KindOf(scan).name;
      }
      m_out << ")";
    }
    m_out << "\n";
  }
  if (source.index.read) {
    const IndexReport &index = source.index;
    m_out << "The folder's index lists " << Messages(index.listed) << ": "
          << index.whole << (dryRun ? " found" : " recovered") << " whole, "
          << index.cut << " cut short, ";
    // The damaged and not-read counts appear only when they are nonzero.
    if (index.damaged != 0)
      m_out << index.damaged << " damaged, ";
    m_out << index.notFound << " not found";
    if (index.notRead != 0)
      m_out << ", " << index.notRead << " not read from the damaged index";
    m_out << ".\n";
    // When some index entries could not be read, the messages the scans found beyond the index may
    // be among those entries, so the wording hedges.
    if (index.unlisted != 0 && index.notRead == 0)
      m_out << index.unlisted
            << " more found that the index does not list (deleted or older).\n";
    else if (index.unlisted != 0)
      m_out << index.unlisted
            << " more found that the entries read from the index do not name "
               "(deleted, older, or among those not read).\n";
    if (!index.damage.empty())
      m_out << "The folder's index could not be read past " << index.damage
            << ".\n";
  }
  if (source.scanned.toTheEnd)
    m_out << "Scanned " << Bytes(source.scanned.bytes)
          << ", to the end of the source.\n";
  if (source.unreadableBytes != 0) {
    m_out << Bytes(source.unreadableBytes)
          << " of the source could not be read and were read as zeros: ";
    for (size_t i = 0; i < source.firstUnreadable.size(); ++i)
      m_out << (i ? ", at " : "at ") << Grouped(source.firstUnreadable[i].first)
            << " (" << Bytes(source.firstUnreadable[i].second) << ")";
    // Assumes that unreadableRangeCount is at least the number of ranges listed: 5 ranges with 3
    // listed gives ", and 2 more ranges".
    const size_t more =
        source.unreadableRangeCount - source.firstUnreadable.size();
    if (more != 0)
      m_out << ", and " << more << (more == 1 ? " more range" : " more ranges");
    m_out << ".\n";
  }
}

void TextReport::Done(const RunReport &run) {
  // A run that ended early, or whose single source could not be read, gets no summary. Only the
  // output is flushed.
  if (run.early || (run.single && run.unread != 0)) {
    m_out.flush();
    return;
  }
  if (run.dryRun)
    m_out << Messages(run.found) << " found (dry run: nothing written)\n";
  else if (!run.single)
    m_out << Messages(run.kept) << " recovered from "
          << run.sources - run.unread << " of " << run.sources
          << " folder files into " << run.outputFolder << "\n";
  // The breakdown by wholeness appears only when some message is cut, damaged or a fragment.
  if (run.cut + run.damaged + run.fragments != 0) {
    m_out << Messages(run.whole) << (run.dryRun ? " found" : " recovered")
          << " whole";
    if (run.cut != 0)
      m_out << ", " << run.cut << " cut short";
    if (run.damaged != 0)
      m_out << ", " << run.damaged << " damaged";
    if (run.fragments != 0)
      m_out << ", " << run.fragments
            << (run.fragments == 1 ? " fragment" : " fragments");
    m_out << "\n";
  }
  if (run.pastEnd != 0)
    m_out << run.pastEnd
          << (run.pastEnd == 1 ? " of them runs" : " of them run")
          << " past the end of the source and "
          << (run.pastEnd == 1 ? "was " : "were ")
          << (run.dryRun ? "read" : "written") << " as far as it goes (cut).\n";
  if (run.duplicates != 0)
    m_out << run.duplicates
          << (run.duplicates == 1 ? " duplicate" : " duplicates")
          << " skipped\n";
  // Prints one line per reason, in the map's order, which sorts by reason text.
  for (const auto &reason : run.notWrittenBy)
    m_out << Messages(reason.second)
          << " could not be written: " << reason.first << "\n";
  if (run.overLimit != 0)
    m_out << run.overLimit
          << (run.overLimit == 1 ? " message was" : " messages were") << " not "
          << (run.dryRun ? "counted" : "written")
          << ": the messages of a source reached " << run.outputLimit
          << " times its size, which only chains that share their blocks "
             "can give (--output-limit 0 writes them all).\n";
  if (run.interrupted)
    m_out << "Interrupted: the messages written so far are kept.\n";
  m_out.flush();
}

} // namespace report
