// zervo: recovers the messages of a damaged mail folder file (DBX, or MBX of
// the older format) as one .eml file per message, as mbox files or as
// Maildirs.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>

#include "platform/HostFiles.h"
#include "platform/HostPlatform.h"
#include "recovery/Recovery.h"
#include "write/Manifest.h"
#include "zervo/Version.h"

namespace {

// Ctrl-C: the first asks the run to stop (the scan, and the message being
// written), and the run ends as it does, with its summary (or its last JSON
// line whole, and the done event); a second ends the program at once,
// removing a message half written. SIGTERM asks the same, and the run ends
// with status 143.
std::atomic<int> g_interrupts{0};

// The handler is installed again, since a platform may reset it to the default when the signal
// comes. The first signal finds 0 and only asks; any later one exits at once with kInterrupted.
extern "C" void HandleInterrupt(int) {
  std::signal(SIGINT, HandleInterrupt);
  if (g_interrupts.fetch_add(1) >= 1)
    host::NewFile::RemoveUnfinishedAndExit(kInterrupted);
}

extern "C" void HandleTerminate(int) {
  std::signal(SIGTERM, HandleTerminate);
  // Adds kCancelByTerminate instead of 1, so the count tells a SIGTERM apart from Ctrl-C. After
  // any earlier signal of either kind, this one exits at once with kTerminated.
  if (g_interrupts.fetch_add(kCancelByTerminate) >= 1)
    host::NewFile::RemoveUnfinishedAndExit(kTerminated);
}

// Whether the arguments are paths of files dropped onto the program in
// Explorer: no subcommand and no option, only paths, and a console window
// of its own.
bool DroppedOnto(int argc, char **argv) {
  // With no argument, or without a console of its own, the arguments are read as typed.
  if (argc < 2 || !host::HasConsoleOfItsOwn())
    return false;
  // An argument that starts with '-' is read as an option, so a path that starts with '-' also
  // makes the line count as typed.
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' || std::string(argv[i]) == "recover")
      return false;
  return true;
}

} // namespace

int main(int argc, char **argv) {
  CLI::App app{"zervo: recovers the messages of a damaged mail folder file "
               "(a DBX folder, or an MBX folder of the older format) as one "
               ".eml file per message, named after its subject, as one "
               "mbox file per scan, or as one Maildir per folder.",
               "zervo"};
  app.footer(
      "Exit status:\n"
      "  0    every message found was written whole (at least one)\n"
      "  1    no message was found\n"
      "  2    the source could not be read, the arguments are wrong, or the "
      "output folder or the manifest cannot be used\n"
      "  3    messages were found but some could not be written (the summary "
      "says why), or the manifest could not be written whole\n"
      "  4    messages were found but some were not written because the "
      "messages of a source reached its output limit (--output-limit)\n"
      "  5    every message found was written, but some are cut short or "
      "damaged inside, or fragments of messages were found\n"
      "  130  interrupted by Ctrl-C\n"
      "  143  ended by SIGTERM (as by Ctrl-C: what was written is kept)\n"
      "A message counts as recovered when its file is complete on disk, or "
      "when all its bytes are in the mbox. Ctrl-C stops the scan and the "
      "message being written (its file is removed, or the mbox cut back to "
      "where it began) and keeps every message written before; a second "
      "Ctrl-C ends the program at once, removing a message half written.");
  // Zero or one subcommand. With none and no --help or --version, the check after parsing prints
  // the help.
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", "zervo " ZERVO_VERSION_TEXT);

  HostOptions options;
  CLI::App *recover = app.add_subcommand(
      "recover",
      "Recover DBX or MBX folder files into .eml files, mbox files or "
      "Maildirs");
  recover
      ->add_option("SOURCE", options.sources,
                   "Damaged folder files (.dbx, .mbx), or store folders: a "
                   "folder stands for every .dbx and .mbx file directly in "
                   "it. Several folder files go into DIR/<name>/ each")
      ->required();
  recover->add_option("-o,--output", options.outputFolder,
                      "Output folder (default: SOURCE-NAME-recovered in the "
                      "current folder; made when missing)");
  recover->add_flag("--json", options.json,
                    "One JSON object per event on standard output");
  recover->add_flag("--verbose", options.verbose,
                    "Print the engine's report lines as they come");
  // Kept as text and turned into options.live and options.deleted after parsing.
  std::string only;
  recover
      ->add_option("--only", only,
                   "DBX sources: run one scan only, into DIR: 'live' (the "
                   "messages the folder holds) or 'deleted' (the messages it "
                   "deleted). Without it both run, the deleted messages "
                   "going into DIR/deleted")
      ->check(CLI::IsMember({"live", "deleted"}));
  std::string format = "eml";
  recover
      ->add_option("--format", format,
                   "eml (default): one .eml file per message. mbox: one "
                   "mboxrd file per scan, DIR/<name>.mbox for the messages "
                   "the folder holds (or an MBX folder's) and "
                   "DIR/<name>-deleted.mbox for the deleted ones, <name> "
                   "being the folder file's; each message keeps its own "
                   "line ends (CR LF or LF). maildir: one Maildir per "
                   "folder (DIR, or DIR/.<name> for each of several folder "
                   "files, DIR/.<parent>.<name> for a store's nested "
                   "folders; the deleted messages in its .deleted), each "
                   "message in cur/ with the index's flags in its name")
      ->check(CLI::IsMember({"eml", "mbox", "maildir"}));
  const std::string manifestHelp =
      "Write a manifest of the run to FILE: a row per message found, and "
      "one per message the folder's index lists that was not found (" +
      zervo::write::ManifestColumnNames(", ") +
      "), as JSON Lines when FILE ends in .jsonl, else as CSV; each row is "
      "written as its message is";
  recover->add_option("--manifest", options.manifest, manifestHelp)
      ->type_name("FILE");
  recover->add_flag("--dedup", options.dedup,
                    "Keep one copy of messages whose bytes are the same "
                    "(by SHA-256, across scans and sources); the others are "
                    "listed as duplicates of the first");
  recover->add_flag("--dry-run", options.dryRun,
                    "Read and list every message, write none: no output "
                    "folder is made (a manifest is still written)");
  recover
      ->add_option("--output-limit", options.outputLimit,
                   "Write at most this multiple of a source's size in "
                   "messages from it (default 2): a source's own bytes fill "
                   "its messages once, and only chains that share their "
                   "blocks give more; a message that would pass the limit "
                   "is listed and not written (exit status 4). 0: no limit")
      ->type_name("N");
  std::string scans;
  recover
      ->add_option("--scan", scans,
                   "Which scans every source gets: 'dbx', 'mbx', or 'all' "
                   "(into DIR/held, DIR/deleted and DIR/mbx). Without it a "
                   ".dbx file gets the DBX scans, a .mbx file the MBX scan, "
                   "and a disk or any other file (an image) all of them")
      ->check(CLI::IsMember({"dbx", "mbx", "all"}));

  // Files dropped onto the program: recover them beside themselves, and
  // keep the window open until the person has read it.
  const bool dropped = DroppedOnto(argc, argv);
  // A drop is turned into "recover PATH..." with besideSource set, so each source is recovered
  // next to itself.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  if (dropped) {
    arguments.insert(arguments.begin(), "recover");
    options.besideSource = true;
  }
  // CLI11's parse of a vector takes the arguments from its back.
  std::reverse(arguments.begin(), arguments.end()); // CLI11 takes them so
  try {
    // CallForHelp and CallForVersion must be caught before ParseError, from which they derive in
    // CLI11. They exit with app.exit's status, while any other parse error prints its message and
    // returns kFailed.
    app.parse(arguments);
  } catch (const CLI::CallForHelp &e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion &e) {
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    app.exit(e);
    return kFailed;
  }
  // Reached when the arguments parse but name no subcommand.
  if (!recover->parsed()) {
    std::cout << app.help();
    return kFailed;
  }

  // "eml" leaves both flags false.
  options.mbox = format == "mbox";
  options.maildir = format == "maildir";
  // An empty --scan keeps the default of options.scans, which the help describes as choosing the
  // scans by the kind of file.
  if (scans == "dbx")
    options.scans = HostOptions::Scans::Dbx;
  else if (scans == "mbx")
    options.scans = HostOptions::Scans::Mbx;
  else if (scans == "all")
    options.scans = HostOptions::Scans::All;
  // Without --only, both live and deleted keep their defaults.
  if (only == "live")
    options.deleted = false;
  else if (only == "deleted")
    options.live = false;
  // A progress line is drawn only on a terminal and never with --json, so that redirected or JSON
  // output stays line by line.
  options.progressLine = !options.json && host::StandardErrorIsTerminal();
  // The handlers are installed only now, so Ctrl-C during parsing keeps the default behavior.
  std::signal(SIGINT, HandleInterrupt);
  std::signal(SIGTERM, HandleTerminate);
  // The counter is passed to the run so that it can see a stop request while it works.
  const int status =
      recovery::RunHost(options, std::cout, std::cerr, g_interrupts);
  // After a drop, the status is returned only once Enter is pressed, so the summary can be read
  // before the window closes.
  if (dropped) {
    std::cout << "\nPress Enter to close this window." << std::endl;
    std::cin.get();
  }
  return status;
}
