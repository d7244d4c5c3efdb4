// The index of a DBX message folder (see FolderIndex.h).
#include "folderindex/FolderIndex.h"

#include <algorithm>

#include "folderindex/DbxObjects.h"
#include "io/LittleEndian.h"
#include "mail/EncodedWords.h"
#include "mail/MailDate.h"

namespace folderindex {

namespace {

// The message info's fields.
constexpr uint8_t kFlags = 0x01;
constexpr uint8_t kSent = 0x02;
constexpr uint8_t kMessage = 0x04;
constexpr uint8_t kSaved = 0x06;
constexpr uint8_t kMessageId = 0x07;
constexpr uint8_t kSubject = 0x08;
constexpr uint8_t kSenderName = 0x0D;
constexpr uint8_t kSenderAddress = 0x0E;
constexpr uint8_t kSize = 0x11;
constexpr uint8_t kReceived = 0x12;
constexpr uint8_t kReceiverName = 0x13;
constexpr uint8_t kReceiverAddress = 0x14;

// FILETIME of 1970-01-01, and its ticks a second.
constexpr uint64_t kUnixEpoch = 116444736000000000ull;
constexpr uint64_t kTicks = 10000000ull;
// 10000-01-01T00:00:00Z in seconds since 1970.
constexpr int64_t kYear10000 = 253402300800ll;

// The roots found by their markers that are read, most values first.
constexpr size_t kRootsTried = 16;

// The bytes a message the header counts takes at least in the file: its
// info's head and its entry in a tree node. A count the source cannot hold
// is not believed.
constexpr uint64_t kMinBytesPerMessage = 12 + 12;

// Reads the entries of the tree at `root`, into `index`: each message info
// once however often the tree lists it (InfoReader).
void ReadEntries(const StoredView &view, uint32_t root, uint32_t listed,
                 FolderIndex &index) {
  // A folder cannot hold more messages than the source has 16-byte blocks.
  const uint64_t bound = view.SourceSize() / 16 + 1;
  const TreeValues tree =
      ReadTree(view, root, uint32_t(std::min<uint64_t>(bound, 0xFFFFFFFFu)));
  if (!tree.damage.empty())
    index.damage = tree.damage;
  InfoReader infos(view);
  for (uint32_t stored : tree.values) {
    std::string why;
    const std::optional<IndexedInfo> info = infos.Read(stored, why);
    if (!info) {
      if (index.damage.empty())
        index.damage = why;
      continue;
    }
    IndexEntry entry;
    entry.stored = stored;
    entry.message = info->Int(kMessage).value_or(0);
    entry.flags = info->Int(kFlags).value_or(0);
    entry.sent = info->Time(kSent).value_or(0);
    entry.saved = info->Time(kSaved).value_or(0);
    entry.received = info->Time(kReceived).value_or(0);
    entry.size = info->Int(kSize).value_or(0);
    entry.subject = info->Text(kSubject);
    entry.messageId = info->Text(kMessageId);
    entry.senderName = info->Text(kSenderName);
    entry.senderAddress = info->Text(kSenderAddress);
    entry.receiverName = info->Text(kReceiverName);
    entry.receiverAddress = info->Text(kReceiverAddress);
    index.entries.push_back(std::move(entry));
  }
  if (listed > index.entries.size() &&
      listed > view.SourceSize() / kMinBytesPerMessage) {
    if (index.damage.empty())
      index.damage = "its header's count of " + std::to_string(listed) +
                     " messages, more than the file can hold";
    index.countBelieved = false;
  } else if (index.damage.empty() && listed > index.entries.size()) {
    index.damage = "its message tree, which lists " +
                   std::to_string(index.entries.size()) + " of the " +
                   std::to_string(listed) + " messages its header counts";
  }
}

// How many of `index`'s entries name a message whose first block is there:
// a block whose marker is its stored offset, where the entry says.
size_t MessagesThere(const StoredView &view, const FolderIndex &index) {
  size_t there = 0;
  for (const IndexEntry &entry : index.entries) {
    uint8_t marker[4];
    there += entry.message != 0 && view.Read(entry.message, marker, 4) &&
             ReadLE32(marker) == entry.message;
  }
  return there;
}

} // namespace

const FlagWord kMessageFlags[11] = {
    {0x80, "read"},        {0x80000, "answered"},  {0x100000, "forwarded"},
    {0x20, "marked"},      {0x4000, "attachment"}, {0x08, "draft"},
    {0x1000, "signed"},    {0x800, "news"},        {0x400000, "watched"},
    {0x800000, "ignored"}, {0x01, "downloaded"}};

FolderIndex ReadFolderIndex(SourceBytes &bytes, int64_t shift) {
  FolderIndex index;
  index.shift = shift;
  const StoredView view(bytes, shift);
  if (const std::optional<DbxHeader> header =
          ReadHeader(view, kMessageFolderKind)) {
    index.read = true;
    index.folderName = mail::DecodeHeaderText(header->folderName);
    ReadEntries(view, header->trees[0].root, header->trees[0].count, index);
    // A count damaged low: the tree lists more; one damaged high past what
    // the file can hold: the entries read.
    index.listed = uint32_t(
        std::max<uint64_t>(index.countBelieved ? header->trees[0].count : 0,
                           index.entries.size()));
    return index;
  }
  // The header is lost: of the roots found (stale nodes of trees the
  // folder let go of among them), the one whose entries name the most
  // messages that are there (then the most entries): a stale tree may list
  // more, of messages long overwritten.
  const std::vector<uint32_t> roots = FindTreeRoots(view);
  size_t bestThere = 0;
  for (size_t i = 0; i < roots.size() && i < kRootsTried; ++i) {
    FolderIndex found;
    found.shift = shift;
    ReadEntries(view, roots[i], 0, found);
    const size_t there = MessagesThere(view, found);
    if (there > bestThere ||
        (there == bestThere && found.entries.size() > index.entries.size())) {
      bestThere = there;
      index = std::move(found);
    }
  }
  if (!index.entries.empty()) {
    index.read = true;
    index.listed = uint32_t(index.entries.size());
    if (index.damage.empty())
      index.damage = "the file header, which is lost";
  }
  return index;
}

std::optional<int64_t> FindMessageFolder(SourceBytes &bytes) {
  return FindHeader(bytes, kMessageFolderKind);
}

std::vector<std::string> FlagWords(const FolderIndex &index, uint32_t flags) {
  std::vector<std::string> words;
  for (size_t i = 0; i < index.flagWordCount; ++i)
    if (flags & index.flagWords[i].bit)
      words.push_back(index.flagWords[i].word);
  return words;
}

std::vector<std::string> FlagWords(uint32_t flags) {
  return FlagWords(FolderIndex(), flags);
}

std::optional<int64_t> FileTimeSeconds(uint64_t filetime) {
  // Mail was not sent before 1970: an earlier time (1601 for a FILETIME of
  // a few ticks, 1899 for an OLE date's zero) is a field left unset or
  // damaged, no date.
  if (filetime < kUnixEpoch)
    return std::nullopt;
  const int64_t seconds = int64_t((filetime - kUnixEpoch) / kTicks);
  if (seconds >= kYear10000)
    return std::nullopt;
  return seconds;
}

std::string FileTimeText(uint64_t filetime) {
  const std::optional<int64_t> seconds = FileTimeSeconds(filetime);
  return seconds ? mail::FormatIso8601({*seconds, 0}) : std::string();
}

std::string Mailbox(const std::string &name, const std::string &address) {
  const std::string n = mail::DecodeHeaderText(name);
  // Some infos keep the address in angle brackets.
  std::string a = mail::DecodeHeaderText(address);
  if (a.size() >= 2 && a.front() == '<' && a.back() == '>')
    a = a.substr(1, a.size() - 2);
  if (n.empty() || n == a)
    return a;
  if (a.empty())
    return n;
  return n + " <" + a + ">";
}

} // namespace folderindex
