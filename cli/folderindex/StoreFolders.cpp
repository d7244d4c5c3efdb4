// A store's folder list (see StoreFolders.h).
#include "folderindex/StoreFolders.h"

#include <algorithm>
#include <set>

#include "folderindex/DbxObjects.h"
#include "mail/EncodedWords.h"
#include "mail/Text.h"

namespace folderindex {

namespace {

// The folder info's fields.
constexpr uint8_t kId = 0x00;
constexpr uint8_t kParent = 0x01;
constexpr uint8_t kName = 0x02;
constexpr uint8_t kFile = 0x03;

constexpr uint32_t kTop = 0xFFFFFFFF;
// A store holds a few hundred folders at most; this many are read.
constexpr uint32_t kMaxFolders = 65536;

} // namespace

StoreFolders ReadStoreFolders(SourceBytes &bytes) {
  StoreFolders list;
  const StoredView view(bytes, 0);
  const std::optional<DbxHeader> header = ReadHeader(view, kFolderListKind);
  if (!header || header->kind != kFolderListKind)
    return list;
  list.read = true;
  std::set<uint32_t> seen;
  InfoReader infos(view);
  for (const DbxHeader::Tree &tree : header->trees) {
    if (tree.root == 0)
      continue;
    const TreeValues values = ReadTree(view, tree.root, kMaxFolders);
    if (list.damage.empty())
      list.damage = values.damage;
    for (uint32_t stored : values.values) {
      if (!seen.insert(stored).second || list.folders.size() >= kMaxFolders)
        continue;
      std::string why;
      const std::optional<IndexedInfo> info = infos.Read(stored, why);
      if (!info) {
        if (list.damage.empty())
          list.damage = why;
        continue;
      }
      StoreFolder folder;
      folder.id = info->Int(kId).value_or(0);
      folder.parent = info->Int(kParent).value_or(0);
      folder.name = mail::DecodeHeaderText(info->Text(kName));
      folder.file = info->Text(kFile);
      if (list.byId.emplace(folder.id, list.folders.size()).second)
        list.folders.push_back(std::move(folder));
    }
  }
  return list;
}

std::vector<std::string>
StoreFolders::PathOf(const std::string &fileName) const {
  const StoreFolder *at = nullptr;
  for (const StoreFolder &folder : folders)
    if (!folder.file.empty() &&
        mail::EqualsIgnoringCase(folder.file, fileName)) {
      at = &folder;
      break;
    }
  // Up from the folder, each parent found by its id; a loop comes back to
  // a folder met before, which no path deeper than the deepest allowed
  // needs to be told from.
  std::vector<std::string> path;
  while (at != nullptr && at->parent != kTop) {
    if (path.size() == kMaxFolderDepth)
      return {};
    path.push_back(at->name);
    const auto parent = byId.find(at->parent);
    at = parent == byId.end() || parent->second >= folders.size() ||
                 &folders[parent->second] == at
             ? nullptr
             : &folders[parent->second];
  }
  std::reverse(path.begin(), path.end());
  return path;
}

std::string HeaderFolderName(SourceBytes &bytes) {
  const std::optional<DbxHeader> header =
      ReadHeader(StoredView(bytes, 0), kMessageFolderKind);
  if (!header || header->kind != kMessageFolderKind)
    return std::string();
  return mail::DecodeHeaderText(header->folderName);
}

} // namespace folderindex
