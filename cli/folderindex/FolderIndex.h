// The index of a DBX message folder: what the folder's own program knew of
// each message it held (its state flags, its times, sender, receivers,
// subject, message-ID, and where its first block is), read from the file
// header, the message tree and the message info objects as far as they
// hold. It annotates what the scans find; it never decides what is
// recovered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "folderindex/SourceBytes.h"

namespace folderindex {

// The state bits of a message info's flags that mean something to a
// reader, each with its word.
struct FlagWord {
  uint32_t bit;
  const char *word;
};
extern const FlagWord kMessageFlags[11];

// One message info.
struct IndexEntry {
  uint32_t stored = 0;  // where the info object is stored
  uint32_t message = 0; // the stored offset of the message's first block
  uint32_t flags = 0;
  // Windows FILETIMEs (100 ns from 1601-01-01 UTC); 0: none.
  uint64_t sent = 0, saved = 0, received = 0;
  uint32_t size = 0; // the message's bytes, as the info says
  std::string subject, messageId;
  std::string senderName, senderAddress, receiverName, receiverAddress;
};

struct FolderIndex {
  bool read = false; // a header or a tree was found
  int64_t shift = 0; // stored offset minus position, as the index was read
  // The messages the header counts, or the entries read when they are more
  // (or the header's count is lost, or more than the file can hold).
  uint32_t listed = 0;
  bool countBelieved = true; // false: the header's count was not believed
  std::string folderName;    // from the file info: the folder's first name
  std::vector<IndexEntry> entries; // in the tree's order
  // Empty when all of it was read; else the first thing that stopped it.
  std::string damage;
  // The words of its entries' flags (a DBX folder's, or another index's).
  const FlagWord *flagWords = kMessageFlags;
  size_t flagWordCount = std::size(kMessageFlags);
};

// The index of the message folder whose objects lie at `shift` (stored
// offset minus position). Without a header that survives at that shift,
// the message tree is looked for by its nodes' markers.
FolderIndex ReadFolderIndex(SourceBytes &bytes, int64_t shift);

// The shift of the message folder whose header opening is in the source
// (at position 0, or after bytes gained at the front); nullopt when it is
// lost.
std::optional<int64_t> FindMessageFolder(SourceBytes &bytes);

// The flags as words ("read", "answered", ...), in kMessageFlags' order.
std::vector<std::string> FlagWords(uint32_t flags);
// An entry's flags as words, in the order of its index's words.
std::vector<std::string> FlagWords(const FolderIndex &index, uint32_t flags);
// A FILETIME in ISO 8601 UTC ("2025-01-31T12:00:00+00:00"); empty for a
// time before 1970 (0 among them) or past 9999.
std::string FileTimeText(uint64_t filetime);
// A FILETIME in seconds since 1970 (UTC); nullopt for a time before 1970
// (0 among them) or past 9999.
std::optional<int64_t> FileTimeSeconds(uint64_t filetime);
// "Name <address>", or whichever of the two there is, decoded as UTF-8.
std::string Mailbox(const std::string &name, const std::string &address);

} // namespace folderindex
