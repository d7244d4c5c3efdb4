// From the sources a run is given to its plan: which folder files (store
// folders expanded, their entries that cannot be folder files skipped with
// the reason), which scans each gets (the extension rule and --scan), and
// where each scan's messages go (DIR, a source's subfolder, a scan's
// subfolder, an mbox's name).
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "recovery/Options.h"
#include "session/RunOptions.h"

namespace recovery {

struct PlannedScan {
  MessageScan scan;
  // Its own subfolder of the source's folder, made for the run and removed
  // again when it ends empty; empty: the source's folder itself.
  std::string sub;
  // `sub` lies beside the source's folder, in DIR (a Maildir++ folder of a
  // store's: ".Inbox.deleted" beside ".Inbox").
  bool beside;
  bool headed;          // its rows come under its heading
  std::string folder;   // where its messages go, for people to read
  std::string mboxStem; // its mbox's name without ".mbox"
  // Its folder under DIR, "/" between the names ("" for DIR itself).
  std::string relativeFolder;
};

struct PlannedSource {
  std::string path;
  // Its subfolder of DIR (a safe name, numbered when taken); empty: DIR
  // itself, for the one folder file of a run.
  std::string sub;
  std::string folder; // its folder, for people to read
  bool perScan;       // counted per scan (every source but an MBX file)
  bool onePass;       // every scan in one walk over the source
  bool dbxFolder; // a DBX folder file given the DBX scans (its index is read)
  bool mbxFolder = false;  // an MBX folder file (the .idx beside it is read)
  bool folderList = false; // a store's folder list (Folders.dbx), read as such
  std::vector<PlannedScan> scans;
};

// What the listing had to say, in its order: an entry of a store skipped
// (with its path and why), or a line about a store folder.
struct Notice {
  enum Kind { Skipped, Complaint } kind;
  std::string path; // Skipped: the entry
  std::string text; // why it was skipped, or the line
};

struct Plan {
  std::string outputFolder; // DIR
  bool single = true;       // one folder file, recovered into DIR itself
  bool listed = true;       // every store folder could be read
  bool interrupted = false; // Ctrl-C stopped the planning
  std::vector<PlannedSource> sources;
  std::vector<Notice> notices;
};

// The plan of a run; it stops where `cancel` (when given) turns nonzero.
Plan MakePlan(const HostOptions &options,
              const std::atomic<int> *cancel = nullptr);

// "<source's name>-recovered", in the current folder or beside the source.
std::string DefaultOutputFolder(const std::string &source,
                                bool besideSource = false);

// Why `path` cannot be a source, told before it is opened: a folder (in a
// store), or what would be waited on rather than read (a pipe, a socket, a
// terminal); empty for a file or a disk. A source named on the command line
// that is missing or cannot be looked at is left to the engine, which says
// why it cannot be opened; an entry of a store gets the reason.
std::string SourceRefusal(const std::string &path, bool inStore);

// The line that refuses a run whose manifest or output folder is one of its
// sources (the same file, through a link too); empty when none is.
std::string SourceAtRisk(const Plan &plan, const HostOptions &options);

} // namespace recovery
