// A store's folder list (Folders.dbx): one folder info per folder the mail
// program showed, with its display name, its parent, and the message folder
// file that holds its messages. Read as far as it holds, from the three
// trees the list keeps (each lists the folders in another order; a folder
// found in any of them counts).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "folderindex/SourceBytes.h"

namespace folderindex {

struct StoreFolder {
  uint32_t id = 0;
  uint32_t parent = 0; // the top folder's is 0xFFFFFFFF
  std::string name;    // its display name, decoded as UTF-8
  std::string file;    // its message folder file's name; empty: none
};

struct StoreFolders {
  bool read = false; // the list's header was found
  std::vector<StoreFolder> folders;
  std::string damage; // the first thing it could not be read past

  // The display names from below the top folder down to the folder whose
  // file is `fileName` (compared without regard to ASCII case): {"Local
  // Folders", "Inbox"}. Empty when no folder has that file, or its parents
  // loop or nest deeper than kMaxFolderDepth. A parent missing from the
  // list ends the path there.
  std::vector<std::string> PathOf(const std::string &fileName) const;

  // Where each folder is in `folders`, by its id.
  std::unordered_map<uint32_t, size_t> byId;
};

// A mail program nests folders a few levels deep; a list whose folders nest
// deeper is damaged there (and a path that deep could not be made).
constexpr size_t kMaxFolderDepth = 64;

// The folder list in `bytes`: its header at position 0.
StoreFolders ReadStoreFolders(SourceBytes &bytes);

// The folder's name that a message folder keeps in its file header (its
// first name); empty when the header or the name is lost.
std::string HeaderFolderName(SourceBytes &bytes);

} // namespace folderindex
