// The .idx beside an older-version MBX folder (see MbxIndex.h).
#include "folderindex/MbxIndex.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

#include "io/LittleEndian.h"

namespace folderindex {

namespace {

constexpr char kSignature[4] = {'J', 'M', 'F', '9'};
constexpr uint32_t kCountAt = 8;
// Past the header's fields that are known: its count and the file's size.
constexpr uint64_t kFieldsEnd = 16;

// An item's fields.
constexpr uint32_t kFlagsAt = 0;
constexpr uint32_t kMarkerAt = 12;
constexpr uint32_t kItemSizeAt = 16;
constexpr uint32_t kRecordAt = 20;
constexpr uint32_t kRecordSizeAt = 24;
constexpr uint32_t kItemHead = 28; // the fields above
constexpr uint8_t kNotRead = 0x02;

// Items start on 4-byte boundaries; they are looked for a window at a time.
constexpr uint32_t kWindow = 64 * 1024;

// The head of the item at `at`, when one is there: it names its own
// position, and its size holds its fields and ends inside the file.
std::optional<uint32_t> ItemAt(const uint8_t *head, uint64_t at,
                               uint64_t fileSize) {
  const uint32_t size = ReadLE32(head + kItemSizeAt);
  if (ReadLE32(head + kMarkerAt) != at || size < kItemHead || size % 4 != 0 ||
      size > fileSize - at)
    return std::nullopt;
  return size;
}

// The first item at or past `from` (on a 4-byte boundary), found by its
// marker; nullopt when there is none.
std::optional<uint64_t> NextItem(SourceBytes &bytes, uint64_t from) {
  const uint64_t size = bytes.Size();
  from = (from + 3) & ~uint64_t(3);
  std::vector<uint8_t> window(kWindow + kItemHead);
  for (uint64_t at = from; at + kItemHead <= size && at <= 0xFFFFFFFFu;
       at += kWindow) {
    const uint32_t count =
        uint32_t(std::min<uint64_t>(window.size(), size - at));
    if (!bytes.Read(int64_t(at), window.data(), count))
      return std::nullopt;
    for (uint32_t i = 0; i + kItemHead <= count && i < kWindow; i += 4)
      if (ItemAt(&window[i], at + i, size))
        return at + i;
  }
  return std::nullopt;
}

} // namespace

const FlagWord kMbxItemFlags[4] = {
    {kNotRead, "read"}, {0x01, "deleted"}, {0x08, "unsent"}, {0x20, "news"}};

FolderIndex ReadMbxIndex(SourceBytes &bytes) {
  FolderIndex index;
  index.flagWords = kMbxItemFlags;
  index.flagWordCount = std::size(kMbxItemFlags);
  uint8_t header[kFieldsEnd];
  if (!bytes.Read(0, header, sizeof header) ||
      std::memcmp(header, kSignature, sizeof kSignature) != 0)
    return index;
  index.read = true;
  index.listed = ReadLE32(header + kCountAt);
  const uint64_t size = bytes.Size();
  // No more items than the file holds.
  const uint64_t bound = size / kItemHead;
  std::optional<uint64_t> at = NextItem(bytes, kFieldsEnd);
  uint8_t head[kItemHead];
  while (at && index.entries.size() < bound) {
    std::optional<uint32_t> itemSize;
    if (bytes.Read(int64_t(*at), head, kItemHead))
      itemSize = ItemAt(head, *at, size);
    if (!itemSize) {
      // Past the items the header counts: what follows is no item.
      if (index.entries.size() >= index.listed)
        break;
      if (index.damage.empty())
        index.damage = "its item at " + PositionText(*at);
      at = NextItem(bytes, *at + 4);
      continue;
    }
    IndexEntry entry;
    entry.stored = uint32_t(*at);
    entry.message = ReadLE32(head + kRecordAt);
    entry.size = ReadLE32(head + kRecordSizeAt);
    entry.flags = uint32_t(head[kFlagsAt] ^ kNotRead);
    index.entries.push_back(std::move(entry));
    *at += *itemSize;
    if (*at + kItemHead > size)
      break;
  }
  if (index.listed > index.entries.size() && index.listed > bound) {
    // More items than the file has room for: the count is damaged.
    if (index.damage.empty())
      index.damage = "its header's count of " + std::to_string(index.listed) +
                     " messages, more than the file can hold";
    index.countBelieved = false;
    index.listed = 0;
  } else if (index.damage.empty() && index.listed > index.entries.size()) {
    index.damage = "its items, which give " +
                   std::to_string(index.entries.size()) + " of the " +
                   std::to_string(index.listed) + " messages its header counts";
  }
  // A count damaged low: the items give more.
  index.listed =
      uint32_t(std::max<uint64_t>(index.listed, index.entries.size()));
  return index;
}

std::vector<std::string> MbxIndexPaths(const std::string &mbxPath) {
  const std::filesystem::path path = std::filesystem::u8path(mbxPath);
  const std::string extension = path.extension().u8string();
  const bool upper =
      extension.size() > 1 && extension[1] >= 'A' && extension[1] <= 'Z';
  std::vector<std::string> paths;
  for (const char *idx : {".idx", ".IDX"})
    paths.push_back(
        std::filesystem::path(path).replace_extension(idx).u8string());
  if (upper)
    std::swap(paths[0], paths[1]);
  return paths;
}

} // namespace folderindex
