// The output folders of one source: its subfolder of DIR (when a run has
// several folder files; nested, as a store's folder list nests its folders)
// and its scans' own subfolders, each made and opened
// where its parent is open, so that no link on the way is ever followed;
// those made for the run are removed again when they end empty.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/HostFiles.h"
#include "recovery/Plan.h"

namespace recovery {

class SourceFolders {
public:
  SourceFolders() = default;
  ~SourceFolders() { Close(); }
  SourceFolders(const SourceFolders &) = delete;
  SourceFolders &operator=(const SourceFolders &) = delete;

  // Makes and opens the folders of `source` under DIR, open as `root`.
  // False with the line that says why.
  bool Open(const host::Folder &root, const PlannedSource &source,
            std::string &why);
  // None: a dry run writes nowhere.
  void OpenNone(const PlannedSource &source);
  // Where the messages of the source's scan number `scan` go.
  const host::Folder &Of(size_t scan) const { return *m_folders[scan]; }
  // Closes them, and removes those made for the run that are empty.
  void Close();

private:
  const host::Folder *m_root = nullptr;
  std::string m_sub; // the source's subfolder of DIR; empty: DIR
  // Its folders from DIR down, each entered from the one before (a store's
  // nested folders: "Local Folders/Inbox"), and whether each was made.
  struct Level {
    std::string name;
    host::Folder folder;
    bool made = false;
  };
  std::vector<std::unique_ptr<Level>> m_levels;
  std::vector<std::unique_ptr<host::Folder>> m_own; // the scans' subfolders
  // The scans' subfolders made for the run, each with the folder it is in.
  std::vector<std::pair<const host::Folder *, std::string>> m_made;
  std::vector<const host::Folder *> m_folders; // one per scan
  host::Folder m_none;
};

} // namespace recovery
