// Which of a folder's index entries the scans found: a message found is
// its entry's when its first block is where the entry says, the chain's
// shift taken into account (stored offset = position + shift, mod 2^32),
// so a folder cut at its front or lying inside a larger source still
// matches. What was not found is what the index lists and the scans could
// not rebuild.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "folderindex/FolderIndex.h"

namespace folderindex {

class IndexMatch {
public:
  explicit IndexMatch(FolderIndex index);

  const FolderIndex &Index() const { return m_index; }

  // How a message found came back.
  enum class Came : uint8_t { Whole, Cut, Damaged };

  // Which entry names the message at `position` with its chain's `shift`
  // as its first block; nullopt when none does.
  std::optional<size_t> Lookup(uint64_t position, uint32_t shift) const;
  // The message of entry `entry` (as Lookup gave it) found, counted as
  // found as it `came`; null, and counted as found outside the index, when
  // there is none or its entry was found before.
  const IndexEntry *Found(std::optional<size_t> entry, Came came);
  const IndexEntry &Entry(size_t entry) const { return m_index.entries[entry]; }

  struct Counts {
    uint32_t listed = 0;   // the messages the index lists
    uint32_t whole = 0;    // found whole
    uint32_t cut = 0;      // found cut short
    uint32_t damaged = 0;  // found to its end, with bytes lost inside
    uint32_t notFound = 0; // listed and read, not found
    uint32_t notRead = 0;  // listed, not read (the index is damaged)
    uint32_t unlisted = 0; // found, not listed
  };
  Counts Count() const;

  // The entries read that were not found, in the index's order.
  std::vector<const IndexEntry *> Missing() const;

private:
  FolderIndex m_index;
  std::unordered_map<uint32_t, size_t> m_byMessage; // first block -> entry
  std::vector<std::optional<Came>> m_seen;          // how each entry came back
  uint32_t m_unlisted = 0;
};

} // namespace folderindex
