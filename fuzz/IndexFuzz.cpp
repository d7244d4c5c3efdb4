// libFuzzer target: the readers of what a DBX file's own index says. The
// input is a file of the platform layer's memory folder, read through the
// engine's reader as the host reads a source: as a message folder (its
// header looked for, the index read at shift 0, at the shift the header's
// place gives, and at a shift the input's last byte picks, which sends a
// folder whose header does not match to the search for tree roots by their
// markers), its entries matched as the host matches the messages found; as
// the .idx of an MBX folder, matched likewise; and as a store's folder
// list, each listed file's folder path asked for.
// Whatever the bytes, the readers end, and what they give holds together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "HostChecks.h"
#include "SourceFile.h"
#include "folderindex/FolderIndex.h"
#include "folderindex/IndexMatch.h"
#include "folderindex/MbxIndex.h"
#include "folderindex/StoreFolders.h"
#include "platform/win32.h"

using namespace fuzzcheck;
using namespace folderindex;

namespace {

const std::string &SourcePath() {
  static const std::string path = [] {
    const char *folder = "/zervo-index-fuzz";
    Require(zervo::platform::UseMemoryFolder(folder), "no memory folder");
    return std::string(folder) + "/Inbox.dbx";
  }();
  return path;
}

void CheckText(const std::string &text, const char *what) {
  std::u32string chars;
  Require(DecodeUtf8(text, chars), std::string(what) + ": not UTF-8", text);
}

void CheckIndex(const FolderIndex &index, uint64_t size) {
  if (!index.read) {
    Require(index.entries.empty(), "entries of an index not read");
    return;
  }
  Require(index.entries.size() <= size / 16 + 1, "more entries than blocks");
  Require(!index.damage.empty() || index.entries.size() >= index.listed,
          "fewer entries than listed, and no damage said");
  CheckText(index.folderName, "folder name");
  IndexMatch match(index);
  std::set<uint32_t> messages;
  for (const IndexEntry &entry : index.entries) {
    const int64_t info = int64_t(entry.stored) - index.shift;
    Require(info >= 0 && uint64_t(info) + 12 <= size,
            "an entry whose info is not in the source");
    for (uint64_t time : {entry.sent, entry.saved, entry.received}) {
      const std::string text = FileTimeText(time);
      Require(text.empty() || text.size() == 25, "a time not in ISO 8601",
              text);
    }
    CheckText(Mailbox(entry.senderName, entry.senderAddress), "sender");
    // Found at the position it names, with the index's own shift.
    const int64_t head = int64_t(entry.message) - index.shift;
    const bool first =
        entry.message != 0 && messages.insert(entry.message).second;
    const IndexEntry *found =
        match.Found(match.Lookup(uint64_t(head), uint32_t(index.shift)),
                    folderindex::IndexMatch::Came::Whole);
    Require((found != nullptr) == first, "an entry not found where it says");
  }
  const IndexMatch::Counts counts = match.Count();
  Require(counts.whole == messages.size() && counts.cut == 0,
          "the counts of the entries found");
  // The header's count is at least the entries read; what it counts
  // beyond them was not read.
  Require(counts.listed >= index.entries.size() &&
              counts.notRead == counts.listed - index.entries.size(),
          "not read is not what the header counts beyond the entries read");
  Require(counts.whole + counts.notFound + counts.notRead == counts.listed,
          "listed is not found plus not found plus not read");
  Require(match.Missing().size() == index.entries.size() - messages.size(),
          "missing is not the entries not found");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string &path = SourcePath();
  Require(WriteSourceFile(path, data, size), "cannot write the source");
  FileBytes bytes;
  Require(bytes.Open(path), "cannot open the source");
  Require(bytes.Size() == size, "the source's size");

  CheckIndex(ReadFolderIndex(bytes, 0), size);
  if (const std::optional<int64_t> shift = FindMessageFolder(bytes))
    CheckIndex(ReadFolderIndex(bytes, *shift), size);
  if (size != 0 && data[size - 1] != 0)
    CheckIndex(ReadFolderIndex(bytes, int8_t(data[size - 1])), size);
  CheckText(HeaderFolderName(bytes), "header's folder name");
  CheckIndex(ReadMbxIndex(bytes), size);

  const StoreFolders store = ReadStoreFolders(bytes);
  Require(store.read || store.folders.empty(), "folders of no folder list");
  for (const StoreFolder &folder : store.folders) {
    CheckText(folder.name, "folder's name");
    const std::vector<std::string> names = store.PathOf(folder.file);
    Require(names.size() <= store.folders.size(),
            "a path longer than the list");
  }
  return 0;
}
