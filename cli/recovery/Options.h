// What a recovery run is asked to do (the command line's options, or a
// page's choices), and the exit statuses that say how it ended.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "write/Sinks.h"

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
  // One Maildir per folder in place of .eml files: the output folder (or a
  // folder file's Maildir++ folder ".<name>" in it, ".<parent>.<name>" for
  // a store's nested folders), each message in its cur/ with the index's
  // flags in its name; the deleted messages in its folder ".deleted".
  bool maildir = false;
  // A manifest of the run (CSV, or JSON Lines for *.jsonl); empty: none.
  std::string manifest;
  // A message whose bytes equal those of one already kept in this run is
  // not kept again.
  bool dedup = false;
  // Scans, rows, summary and manifest, but no message written and no
  // output folder made.
  bool dryRun = false;
  // Every message kept here in place of a file (a page's run): no output
  // folder is made. Not owned.
  zervo::write::MemoryMessages *inMemory = nullptr;
  // The threads that walk a source that gets every scan; 0: as
  // ZERVO_WALK_THREADS says, else one a core. A page built without threads
  // asks for 1, which walks on the calling thread.
  uint32_t walkThreads = 0;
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
  kNotWhole = 5,       // every message found was written, but some are
                       // cut short or damaged inside, or fragments of
                       // messages were found
  kInterrupted = 130,  // Ctrl-C
  kTerminated = 143,   // SIGTERM
};

// The cancel flag a run is given counts Ctrl-Cs; SIGTERM adds this much, so
// that the run ends as Ctrl-C ends it and says it was terminated.
constexpr int kCancelByTerminate = 1 << 16;
