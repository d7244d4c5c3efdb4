// The command-line host: runs the scans of one source through the engine's
// internal driver, writes every message itself (write/HostWriter.h), and
// prints what a person (or a script) reads. It counts a message as
// recovered only when its file is complete on disk.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "io/UnreadableRanges.h"
#include "platform/HostFiles.h"
#include "report/ProgressLine.h"
#include "session/RunOptions.h"
#include "write/HostWriter.h"
#include "write/Manifest.h"
#include "zervo/zervo.h"

struct HostOptions {
  // Folder files, and store folders: a folder stands for every *.dbx and
  // *.mbx directly inside it. One folder file is recovered into the output
  // folder itself; each of several into its subfolder named after it.
  std::vector<std::string> sources;
  std::string outputFolder; // empty: "<first source's name>-recovered" here
  // With no output folder: make it beside the first source rather than in
  // the current folder (a folder file dropped onto the program).
  bool besideSource = false;
  bool json = false;
  bool verbose = false;
  bool progressLine = false; // draw a progress line on `err`
  // For a DBX source: which scans run. The live scan recovers the messages
  // the folder still holds into the output folder, the engine's own scan
  // the deleted ones into its subfolder "deleted".
  bool live = true;
  bool deleted = true;
  // One mbox per scan in place of .eml files: "<name>.mbox" for the held
  // messages (or an MBX folder's), "<name>-deleted.mbox" for the deleted
  // ones, both in the source's output folder.
  bool mbox = false;
  // A manifest of the run (CSV, or JSON Lines for *.jsonl); empty: none.
  std::string manifest;
  // A message whose bytes equal those of one already kept in this run is
  // not kept again.
  bool dedup = false;
  // Scans, rows, summary and manifest, but no message written and no
  // output folder made.
  bool dryRun = false;
  // Which scans a source gets. By its name: ".dbx" the DBX scans, ".mbx"
  // the MBX scan, and a block device or any other name (a disk image)
  // every scan, each into its subfolder of the output folder ("held",
  // "deleted", "mbx"). The others choose for every source.
  enum class Scans { ByName, Dbx, Mbx, All };
  Scans scans = Scans::ByName;
  // The message bytes written for one source stop at this multiple of its
  // size (chains that share their blocks give the same bytes again and
  // again); 0: no limit.
  uint32_t outputLimit = 2;
};

// Exit statuses, as --help and the README give them.
enum ExitStatus {
  kAllWritten = 0,     // every message found was written, at least one
  kFoundNone = 1,      // no message was found
  kFailed = 2,         // source unreadable, wrong arguments, DIR unusable
  kSomeNotWritten = 3, // messages were found, some could not be written
                       // (or the manifest could not be written whole)
  kOverLimit = 4,      // messages were found, some were not written
                       // because of a source's output limit
  kInterrupted = 130,  // Ctrl-C
  kTerminated = 143,   // SIGTERM
};

class CliHost {
public:
  CliHost(HostOptions options, std::ostream &out, std::ostream &err)
      : m_options(std::move(options)), m_out(out), m_err(err), m_progress(err) {
  }

  // The whole run: prepares the output folders, runs the scans, prints the
  // summary. Returns the exit status.
  int Run();

  // Ctrl-C: the first asks the scan and the message being written to stop;
  // a second ends the program at once, removing a file half written.
  static void OnInterrupt();
  // SIGTERM: ends the program at once, removing a file half written.
  static void OnTerminate();
  static std::atomic<int> s_interrupts;

  // "<source's name>-recovered", in the current folder or beside the
  // source.
  static std::string DefaultOutputFolder(const std::string &source,
                                         bool besideSource = false);

private:
  // One scan of the source into `folder`.
  struct Scan {
    const char *name; // "live", "deleted" or "mbx"
    SourceScan source;
    BlockLayout layout;
    // Its own subfolder of the source's output folder, made for the run
    // and removed again when it ends empty; null: that folder itself.
    const char *sub;
    std::string mboxStem; // the scan's mbox without ".mbox"
    std::string folder;   // where its messages go, for people to read
  };
  // What became of one folder file.
  struct SourceResult {
    bool opened = false;        // the source could be read
    bool folderRefused = false; // an output folder could not be used
    bool perScan = false;       // a DBX source: counts per scan
    ScanExtent scanned;         // how far its last scan got
    uint32_t found = 0;
    uint32_t written = 0;
  };
  // The folder files that the sources name, store folders expanded; an
  // entry of a store that cannot be a folder file is skipped with its
  // reason. False when a store folder cannot be read (said on `err`).
  bool ListSources(std::vector<std::string> &files);
  // Says that `path` was skipped, and why.
  void Skip(const std::string &path, const std::string &why);
  // Refuses, before anything is opened for writing, a manifest or an output
  // folder that is one of the sources. False with the reason said.
  bool KeepsSourcesIntact(const std::vector<std::string> &files);
  // Which scans `source` gets.
  HostOptions::Scans ScansFor(const std::string &source) const;
  // Recovers one folder file into the output folder, or with several into
  // its subfolder `sub` (a safe name).
  SourceResult RunSource(const std::string &source, const std::string &sub);
  // Opens the scans' folders under `base`, making their subfolders (listed
  // in `made`); false with the reason printed.
  bool OpenScanFolders(const host::Folder &base, const std::vector<Scan> &scans,
                       std::vector<std::unique_ptr<host::Folder>> &own,
                       std::vector<const host::Folder *> &folders,
                       std::vector<const char *> &made);
  // False when the source could not be opened.
  bool RunScan(const Scan &scan, const host::Folder &folder);
  // Every scan of `scans` (held, deleted, mbx, with their `folders`) in one
  // walk over the source; the rows of each scan under its heading.
  // The writer of one scan's messages, as the options ask.
  std::unique_ptr<zervo::write::HostWriter>
  MakeWriter(const Scan &scan, const host::Folder &folder);
  bool RunOnePass(const std::vector<Scan> &scans,
                  const std::vector<const host::Folder *> &folders);

  static int32_t ZERVO_CALL Callback(int32_t code, const void *data,
                                     void *context);
  void OnOutcome(const zervo::write::MessageOutcome &outcome);
  void OnProgress(uint8_t percent);
  void OnText(int32_t code, const char *text);
  void Json(const char *event, const char *key, const std::string &value);
  // The manifest's row for one message.
  zervo::write::ManifestRow
  ManifestRowOf(const zervo::write::MessageOutcome &outcome) const;
  // The line of one folder file: how many were recovered where.
  void PrintSummary(const std::string &folder, bool perScan);
  // What else the run did or could not do: cut messages, duplicates
  // skipped, messages not written, the interrupt.
  void PrintTrouble(bool interrupted);

  HostOptions m_options;
  std::ostream &m_out;
  std::ostream &m_err;
  report::ProgressLine m_progress;

  bool m_single = true;       // one folder file, recovered into DIR itself
  std::string m_outputFolder; // DIR
  host::Folder m_root;        // DIR, open (not in a dry run)
  uint32_t m_skipped = 0;     // entries of store folders skipped
  std::string m_source;       // the folder file being recovered
  uint64_t m_sourceSize = 0;
  ScanExtent m_scanned;   // of the last scan
  bool m_onePass = false; // every scan in one walk: rows headed by scan
  int m_lastRowScan = -1; // the scan whose heading was printed last
  bool m_opened = false;
  int m_lastPercent = -1;
  std::vector<std::string> m_errors;
  // Counts of the whole run.
  struct Counts {
    uint32_t found = 0;
    uint32_t written = 0;
  };
  std::vector<std::pair<const char *, Counts>> m_scanCounts;
  uint32_t m_notWritten = 0;
  std::map<std::string, uint32_t> m_notWrittenBy; // by reason
  uint32_t m_overLimit = 0; // not written: their source's output limit
  zervo::write::OutputBudget m_budget; // of the source being recovered
  uint32_t m_cut = 0;
  uint32_t m_duplicates = 0;
  // With --dedup: the digest of every message kept so far, with the name
  // of its first copy (its file, or in a dry run its place in the source).
  std::unordered_map<std::string, std::string> m_kept;
  zervo::write::ManifestWriter m_manifest;
  bool m_manifestOpen = false;
  // The pieces of the source being recovered that could not be read (read
  // as zeros); and of the whole run, their bytes, ranges and the first
  // kListedUnreadable of them, for the closing JSON object.
  static constexpr size_t kListedUnreadable = 5;
  UnreadableRanges m_unreadable;
  uint64_t m_unreadableBytes = 0;
  size_t m_unreadableRanges = 0;
  std::vector<std::pair<std::string, UnreadableRanges::Range>>
      m_firstUnreadable;
};
