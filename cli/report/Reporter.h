// What a run tells, and to whom: each thing it has to say is one typed
// record, built once, handed to every reporter that is on (rows and the
// summary for a person, JSON Lines for a script, the manifest, the progress
// line). A reporter overrides what it shows; the rest it lets pass.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "session/RunOptions.h"
#include "write/Integrity.h"
#include "write/Manifest.h"

namespace report {

// What became of a message.
enum class MessageState {
  Kept,        // written whole (in a dry run: read whole)
  Duplicate,   // a copy of one kept before, not kept again (--dedup)
  OverLimit,   // not written: its source's output limit
  Interrupted, // stopped by Ctrl-C, nothing of it kept
  NotWritten,  // could not be written; `row.reason` says why
};

// One message, as every reporter sees it.
struct MessageReport {
  MessageScan scan = MessageScan::Deleted;
  MessageState state = MessageState::Kept;
  // The manifest's fields: source, scan's name, number, offset, size,
  // digest, cut, decoded subject and sender, date (ISO 8601), file, mbox
  // index, reason, first copy, unreadable bytes, why it is cut, whether it
  // is a fragment, its damage.
  zervo::write::ManifestRow row;
  // How whole it came back (Whole for a `missing` row, which did not).
  zervo::write::Wholeness wholeness = zervo::write::Wholeness::Whole;
  uint32_t shift = 0; // DBX: the chain's shift
  // When the folder's index says it was received (seconds since 1970,
  // UTC); none without an entry. The row holds it in words.
  std::optional<int64_t> received;
  bool written = false; // its file (or mbox) holds it whole
  // Its bytes were broken off at `brokenAt` (row.cutReason says by what).
  bool broken = false;
  uint64_t brokenAt = 0;
};

// The scans that begin over one source: one, or every scan in one walk.
struct ScansBegin {
  std::vector<MessageScan> scans;
  std::vector<bool> headed; // each scan's rows come under its heading
  bool onePass = false;
  uint64_t sourceSize = 0;
};

// What a DBX folder's own index said, and how much of it the scans found.
struct IndexReport {
  bool read = false;      // an index was read
  uint32_t listed = 0;    // the messages it lists
  uint32_t whole = 0;     // of them, found whole
  uint32_t cut = 0;       // found cut short
  uint32_t damaged = 0;   // found to their end, with bytes lost inside
  uint32_t notFound = 0;  // read from it, not found
  uint32_t notRead = 0;   // not read from it (it is damaged)
  uint32_t unlisted = 0;  // found by the scans, not listed
  std::string damage;     // what it could not be read past; empty: whole
  std::string folderName; // the folder's name in its file header
};

// What became of one folder file.
struct SourceReport {
  std::string path;
  std::string folder;         // where its messages went
  bool opened = false;        // the source could be read
  bool folderRefused = false; // an output folder of it was refused
  bool single = false;        // the run's one folder file
  bool folderList = false;    // a store's folder list (Folders.dbx)
  bool perScan = false;       // counted per scan
  bool dryRun = false;
  std::vector<std::string> errors; // why it could not be read, or its scan
                                   // ended early
  // Per scan, in the scans' order: messages found and kept.
  std::vector<std::pair<MessageScan, std::pair<uint32_t, uint32_t>>> counts;
  uint32_t found = 0;
  uint32_t kept = 0;
  ScanExtent scanned;
  // What of it could not be read: the bytes, the ranges, the first ranges.
  uint64_t unreadableBytes = 0;
  size_t unreadableRangeCount = 0;
  std::vector<std::pair<uint64_t, uint64_t>> firstUnreadable;
  // Its index, when it is a DBX message folder whose scans ran to the end.
  IndexReport index;
};

// The whole run.
struct RunReport {
  int status = 0;
  std::string outputFolder;
  bool dryRun = false;
  bool early = false;    // ended before its sources were recovered
  bool allListed = true; // every store folder could be read
  bool single = false;
  size_t sources = 0;
  uint32_t found = 0, kept = 0, unread = 0, skipped = 0;
  uint32_t notWritten = 0, overLimit = 0, cut = 0, duplicates = 0;
  // How whole the messages kept are: whole, cut short (`cut`, of them
  // `pastEnd` past the end of the source), damaged inside; and the
  // fragments kept, which are no messages.
  uint32_t whole = 0, pastEnd = 0, damaged = 0, fragments = 0;
  uint32_t outputLimit = 0;
  std::map<std::string, uint32_t> notWrittenBy; // by reason
  bool interrupted = false;
  bool terminated = false; // interrupted by SIGTERM
  uint64_t unreadableBytes = 0;
  size_t unreadableRangeCount = 0;
  // The first few unreadable ranges of the run: source, offset, bytes.
  std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>>
      firstUnreadable;
};

class Reporter {
public:
  virtual ~Reporter() = default;
  // A line about the run itself (a refusal, a store that cannot be read).
  virtual void Complaint(const std::string &) {}
  // An entry of a store that cannot be a folder file.
  virtual void Skipped(const std::string & /*path*/,
                       const std::string & /*why*/) {}
  virtual void Begin(const ScansBegin &) {}
  // The engine's events other than progress and the cancel query: its
  // start, columns, report lines and errors, as the protocol sends them.
  virtual void EngineEvent(int32_t /*code*/, const void * /*data*/) {}
  // The scans walked `bytes` of the source (`percent` as the engine says);
  // past its length, they are writing the messages found.
  virtual void Progress(uint8_t /*percent*/, uint64_t /*bytes*/) {}
  // The scans of a source end.
  virtual void End() {}
  virtual void Message(const MessageReport &) {}
  // A message the folder's index lists that no scan found (status
  // "missing"): its row holds what the index says of it. Told after the
  // source's scans end, before SourceDone.
  virtual void Missing(const MessageReport &) {}
  virtual void SourceDone(const SourceReport &) {}
  virtual void Done(const RunReport &) {}
};

// Every reporter that is on.
class Reporters final : public Reporter {
public:
  void Add(Reporter &reporter) { m_all.push_back(&reporter); }

  void Complaint(const std::string &line) override {
    for (Reporter *r : m_all)
      r->Complaint(line);
  }
  void Skipped(const std::string &path, const std::string &why) override {
    for (Reporter *r : m_all)
      r->Skipped(path, why);
  }
  void Begin(const ScansBegin &b) override {
    for (Reporter *r : m_all)
      r->Begin(b);
  }
  void EngineEvent(int32_t code, const void *data) override {
    for (Reporter *r : m_all)
      r->EngineEvent(code, data);
  }
  void Progress(uint8_t percent, uint64_t bytes) override {
    for (Reporter *r : m_all)
      r->Progress(percent, bytes);
  }
  void End() override {
    for (Reporter *r : m_all)
      r->End();
  }
  void Message(const MessageReport &m) override {
    for (Reporter *r : m_all)
      r->Message(m);
  }
  void Missing(const MessageReport &m) override {
    for (Reporter *r : m_all)
      r->Missing(m);
  }
  void SourceDone(const SourceReport &s) override {
    for (Reporter *r : m_all)
      r->SourceDone(s);
  }
  void Done(const RunReport &d) override {
    for (Reporter *r : m_all)
      r->Done(d);
  }

private:
  std::vector<Reporter *> m_all;
};

} // namespace report
