// The index an older-version MBX folder keeps in a file of its own beside
// it (`Inbox.idx` beside `Inbox.mbx`): a header that opens with "JMF9" and
// counts the items, then one item per message, each stored at a position
// it names itself:
//
//   0   flags (first byte: 0x01 deleted, 0x02 not read, 0x08 not sent,
//       0x10 a mail received, 0x20 a news article received)
//   8   the entry's number
//   12  the item's own position in the .idx (its marker)
//   16  the item's size, the padding to 4 bytes included
//   20  where the message's record starts in the .mbx (its record header)
//   24  the record's size
//   28  sizes, attachment blocks of 92 bytes, times, subject, sender, the
//       account: their places vary, and the public notes on the format
//       disagree about them, so they are not read.
//
// The header's length differs between the notes (64 or 80 bytes): the
// first item is the first one found that names its own position. An item
// that does not (a damaged one) stops the walk there, and the items past
// it are found again by their markers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "folderindex/FolderIndex.h"

namespace folderindex {

// The words of an item's flags as the reader gives them (`IndexEntry::
// flags`: the stored byte, its "not read" bit turned round into "read").
extern const FlagWord kMbxItemFlags[4];

// The items of the .idx in `bytes`, as a folder index whose entries name
// their messages by record position (`IndexEntry::message`; shift 0);
// `read` false when the bytes are no .idx.
FolderIndex ReadMbxIndex(SourceBytes &bytes);

// The paths the .idx of the MBX folder at `mbxPath` may have: its name with
// ".idx" for its extension, in the extension's case first.
std::vector<std::string> MbxIndexPaths(const std::string &mbxPath);

} // namespace folderindex
