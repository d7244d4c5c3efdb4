// The plan of a run (see Plan.h).
#include "recovery/Plan.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "folderindex/StoreFolders.h"
#include "io/PathNames.h"
#include "mail/Text.h"
#include "naming/MessageNames.h"
#include "naming/ScanTable.h"
#include "platform/HostFiles.h"

namespace fs = std::filesystem;

namespace recovery {
using naming::KindOf;
using naming::kScanOrder;
using naming::ScanKind;

namespace {

// Whether Ctrl-C asked the run to stop.
bool Cancelled(const std::atomic<int> *cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_relaxed) != 0;
}

// Whether `name` ends in .dbx or .mbx, in any case.
bool IsFolderFileName(const std::string &name) {
  const CString extension = GetFileExtension(name.c_str());
  return extension.CompareNoCase(".dbx") == 0 ||
         extension.CompareNoCase(".mbx") == 0;
}

naming::NameStyle NameStyleHere() {
  return host::NamesCountUtf16Units() ? naming::NameStyle::Windows
                                      : naming::NameStyle::Posix;
}

// Which scans `source` gets.
HostOptions::Scans ScansFor(const HostOptions &options,
                            const std::string &source) {
  if (options.scans != HostOptions::Scans::ByName)
    return options.scans;
  std::error_code ec;
  if (fs::is_block_file(source, ec) ||
      !IsFolderFileName(fs::path(source).filename().string()))
    return HostOptions::Scans::All;
  // The engine's own rule: ".mbx" in any case.
  return GetFileExtension(source.c_str()).CompareNoCase(".mbx") == 0
             ? HostOptions::Scans::Mbx
             : HostOptions::Scans::Dbx;
}

// A folder file to recover, and the names of its output folder from DIR
// down: for a store's file, its folder's display names (its parents' too)
// from the store's folder list, else its first name from its header; none
// for the file name.
struct Listed {
  std::string path;
  std::vector<std::string> names;
  bool folderList = false; // the store's folder list, read as one
};

// The names of a store's folder file `path`: from the store's folder list
// when it lists the file, else (a .dbx file) the name in its header.
std::vector<std::string> StoreNames(const folderindex::StoreFolders &store,
                                    const std::string &path) {
  std::vector<std::string> names =
      store.PathOf(fs::path(path).filename().u8string());
  if (!names.empty() ||
      !mail::EqualsIgnoringCase(fs::path(path).extension().string(), ".dbx"))
    return names;
  folderindex::FileBytes bytes;
  if (bytes.Open(path))
    if (std::string name = folderindex::HeaderFolderName(bytes); !name.empty())
      return {name};
  return {};
}

// The store's folder list: its Folders.dbx (any case), when it has one.
// `listPath` is its path when it reads as a folder list.
folderindex::StoreFolders ReadStore(const std::vector<std::string> &inside,
                                    std::string &listPath) {
  for (const std::string &path : inside)
    if (mail::EqualsIgnoringCase(fs::path(path).filename().string(),
                                 "Folders.dbx")) {
      folderindex::FileBytes bytes;
      if (!bytes.Open(path))
        continue;
      folderindex::StoreFolders store = folderindex::ReadStoreFolders(bytes);
      if (store.read)
        listPath = path;
      return store;
    }
  return folderindex::StoreFolders();
}

// The folder files the sources name, in order; a store folder's entries
// sorted by name.
std::vector<Listed> ListSources(const HostOptions &options, Plan &plan,
                                const std::atomic<int> *cancel) {
  std::vector<Listed> files;
  for (const std::string &source : options.sources) {
    if (Cancelled(cancel))
      break;
    std::error_code ec;
    if (!fs::is_directory(source, ec)) {
      files.push_back({source, {}});
      continue;
    }
    // A store folder: its folder files, directly inside it. An entry that
    // cannot be one (a folder, a pipe, a link to nothing or to itself) is
    // skipped with its reason, and the others are recovered.
    std::vector<std::string> inside;
    fs::directory_iterator entry(source, ec);
    for (; !ec && entry != fs::directory_iterator() && !Cancelled(cancel);
         entry.increment(ec)) {
      const std::string path = entry->path().string();
      if (!IsFolderFileName(entry->path().filename().string()))
        continue;
      const std::string why = SourceRefusal(path, true);
      if (why.empty())
        inside.push_back(path);
      else
        plan.notices.push_back({Notice::Skipped, path, why});
    }
    if (ec) {
      plan.notices.push_back(
          {Notice::Complaint, source,
           "cannot read the folder '" + source + "': " + ec.message()});
      plan.listed = false;
      continue;
    }
    std::sort(inside.begin(), inside.end());
    if (inside.empty())
      plan.notices.push_back(
          {Notice::Complaint, source,
           "no folder file (.dbx, .mbx) in '" + source + "'"});
    std::string listPath;
    const folderindex::StoreFolders store = ReadStore(inside, listPath);
    for (const std::string &path : inside) {
      if (Cancelled(cancel))
        break;
      files.push_back({path, StoreNames(store, path), path == listPath});
    }
  }
  return files;
}

// The names of a folder file's output folder from DIR down, each made
// safe: its store folder's names, or its file name's.
std::vector<std::string> FolderNamesOf(const Listed &file) {
  std::vector<std::string> names;
  for (const std::string &name : file.names) {
    std::string safe = naming::MakeSafeName(name, NameStyleHere(), 32);
    names.push_back(safe.empty() ? "folder" : safe);
  }
  if (names.empty())
    names.push_back(naming::SourceFolderName(
        fs::path(file.path).filename().u8string(), NameStyleHere()));
  return names;
}

// A name as the file systems of either kind compare it: Windows and most
// disks of the old client ignore case (ASCII's here).
std::string FoldedCase(std::string name) {
  for (char &c : name)
    c = mail::AsciiLower(c);
  return name;
}

// The subfolders of the scans, which no store folder's name may take.
bool IsScanSubfolder(const std::string &name) {
  for (const char *sub : {"deleted", "held", "mbx", "fragments"})
    if (mail::EqualsIgnoringCase(name, sub))
      return true;
  return false;
}

// Gives each folder file of a run its own output folder under DIR: never
// one that another file's messages or a scan's subfolder already take, the
// names compared as either kind of file system compares them; a name taken
// is numbered "(2)", "(3)", ... A store's folders nest as the store nests
// them: a parent folder is shared by its children (and is the folder of
// the file it belongs to).
class FolderNamer {
public:
  explicit FolderNamer(bool maildir) : m_maildir(maildir) {}

  // The subfolder of DIR for a file whose folder names are `names`, "/"
  // between them (a Maildir++ folder: one name, "." before each).
  std::string Assign(std::vector<std::string> names) {
    // Below DIR, a name a scan's subfolder has would land in the parent
    // file's scan folder.
    for (size_t i = 1; i < names.size(); ++i)
      if (IsScanSubfolder(names[i]))
        names[i] += "(2)";
    std::string prefix; // the parents, as given out
    for (size_t i = 0; i + 1 < names.size(); ++i)
      prefix = Parent(prefix, names[i]);
    const std::string stem = Join(prefix, names.back());
    std::string sub = stem;
    for (int n = 2; m_taken.count(FoldedCase(sub)); ++n)
      sub = Join(prefix, names.back() + "(" + std::to_string(n) + ")");
    m_taken.insert(FoldedCase(sub));
    return sub;
  }

  // A scan's folder under DIR, taken too.
  void TakeScanFolder(const std::string &relative) {
    m_taken.insert(FoldedCase(relative));
  }

private:
  std::string Join(const std::string &prefix, std::string name) const {
    if (m_maildir) {
      // A "." inside a name would nest it: "_".
      std::replace(name.begin(), name.end(), '.', '_');
      return prefix + "." + name;
    }
    return prefix.empty() ? name : prefix + "/" + name;
  }
  // The folder given out for `name` below the parent `prefix`: the same
  // one for every child of one parent.
  std::string Parent(const std::string &prefix, const std::string &name) {
    const std::string key = FoldedCase(prefix) + '\0' + FoldedCase(name);
    const auto known = m_parents.find(key);
    if (known != m_parents.end())
      return known->second;
    const std::string folder = Join(prefix, name);
    m_parents.emplace(key, folder);
    return folder;
  }

  bool m_maildir;
  std::set<std::string> m_taken;                // folded
  std::map<std::string, std::string> m_parents; // folded -> given out
};

// A scan's subfolder in a Maildir: a Maildir++ folder of the source's.
const char *MaildirSub(const char *sub) {
  static const std::pair<std::string_view, const char *> kFolders[] = {
      {"held", ".held"}, {"deleted", ".deleted"}, {"mbx", ".mbx"}};
  for (const auto &[plain, folder] : kFolders)
    if (sub != nullptr && plain == sub)
      return folder;
  return sub;
}

// The scans of one source and where their messages go.
void PlanScans(const HostOptions &options, PlannedSource &source) {
  const HostOptions::Scans choice = ScansFor(options, source.path);
  const fs::path folder(source.folder);
  // The mboxes are named after the folder file, as its folder is.
  const std::string stem = naming::SourceFolderName(
      fs::path(source.path).filename().u8string(), NameStyleHere());
  auto add = [&](MessageScan scan, const char *sub, bool headed) {
    const ScanKind &kind = KindOf(scan);
    const std::string mboxStem =
        stem + (choice == HostOptions::Scans::Mbx ? "" : kind.mboxSuffix);
    if (sub == nullptr) {
      source.scans.push_back(
          {scan, "", false, headed, source.folder, mboxStem, source.sub});
      return;
    }
    if (options.maildir && !source.sub.empty()) {
      // A Maildir++ folder is listed only directly in DIR: the scan's is
      // the source's folder's child there, ".Inbox.deleted".
      const std::string name = source.sub + MaildirSub(sub);
      source.scans.push_back({scan, name, true, headed,
                              (folder.parent_path() / name).string(), mboxStem,
                              name});
      return;
    }
    if (options.maildir)
      sub = MaildirSub(sub);
    source.scans.push_back(
        {scan, sub, false, headed, (folder / sub).string(), mboxStem,
         source.sub.empty() ? std::string(sub) : source.sub + "/" + sub});
  };
  source.perScan = choice != HostOptions::Scans::Mbx;
  source.onePass = false;
  source.dbxFolder = choice == HostOptions::Scans::Dbx && options.live;
  source.mbxFolder = choice == HostOptions::Scans::Mbx;
  if (choice == HostOptions::Scans::Mbx) {
    add(MessageScan::Mbx, nullptr, false);
  } else if (choice == HostOptions::Scans::All) {
    // A disk image: each scan into its own subfolder (its mbox there too).
    for (MessageScan scan : kScanOrder)
      if ((scan != MessageScan::Held || options.live) &&
          (scan != MessageScan::Deleted || options.deleted))
        add(scan, KindOf(scan).subfolder, true);
    source.onePass = source.scans.size() == 3;
  } else {
    // The deleted messages' .eml files go into a folder of their own, their
    // mbox beside the held messages'.
    const bool subfolder = options.live && !options.mbox;
    if (options.live)
      add(MessageScan::Held, nullptr, true);
    if (options.deleted)
      add(MessageScan::Deleted, subfolder ? "deleted" : nullptr, true);
  }
}

} // namespace

std::string DefaultOutputFolder(const std::string &source, bool besideSource) {
  const fs::path path(source);
  std::string name = path.filename().string();
  if (name.empty())
    name = "folder";
  const fs::path where =
      besideSource ? fs::absolute(path).parent_path() : fs::current_path();
  return (where / (name + "-recovered")).string();
}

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

Plan MakePlan(const HostOptions &options, const std::atomic<int> *cancel) {
  Plan plan;
  plan.outputFolder =
      options.outputFolder.empty()
          ? DefaultOutputFolder(options.sources[0], options.besideSource)
          : options.outputFolder;
  const std::vector<Listed> files = ListSources(options, plan, cancel);
  plan.interrupted = Cancelled(cancel);
  plan.single = options.sources.size() == 1 && files.size() == 1 &&
                files[0].path == options.sources[0];
  FolderNamer namer(options.maildir);
  for (const Listed &file : files) {
    if (Cancelled(cancel))
      break;
    PlannedSource source;
    source.path = file.path;
    source.folderList = file.folderList;
    if (!plan.single)
      source.sub = namer.Assign(FolderNamesOf(file));
    source.folder = plan.single ? plan.outputFolder
                                : (fs::path(plan.outputFolder) /
                                   fs::path(source.sub).make_preferred())
                                      .string();
    PlanScans(options, source);
    for (const PlannedScan &scan : source.scans)
      namer.TakeScanFolder(scan.relativeFolder);
    plan.sources.push_back(std::move(source));
  }
  return plan;
}

std::string SourceAtRisk(const Plan &plan, const HostOptions &options) {
  std::vector<std::pair<std::string, host::FileId>> sources;
  auto add = [&](const std::string &source) {
    if (const std::optional<host::FileId> id = host::IdOf(source))
      sources.emplace_back(source, *id);
  };
  for (const std::string &source : options.sources)
    add(source);
  for (const PlannedSource &source : plan.sources)
    add(source.path);
  auto sourceAt = [&](const std::string &path) -> const std::string * {
    if (const std::optional<host::FileId> id = host::IdOf(path))
      for (const auto &source : sources)
        if (source.second == *id)
          return &source.first;
    return nullptr;
  };
  if (!options.manifest.empty())
    if (const std::string *source = sourceAt(options.manifest))
      return "the manifest '" + options.manifest + "' is the source '" +
             *source + "': name another file with --manifest";
  if (!options.dryRun)
    if (const std::string *source = sourceAt(plan.outputFolder))
      return "the output folder '" + plan.outputFolder + "' is the source '" +
             *source + "': name another folder with -o";
  return std::string();
}

} // namespace recovery
