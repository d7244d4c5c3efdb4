// The index objects of a DBX file, as the folder's own program keeps them:
// the file header, the trees of pointers, and the indexed-info objects
// (a message's info in a message folder, a folder's info in the store's
// folder list). Every object in the middle of the file begins with its own
// stored offset (its marker), which is how a reader knows it found one.
//
// Stored offsets are where the objects were when the file was whole. The
// file may lie shifted in the source (bytes lost or gained at its front):
// an object stored at S is at position S - shift, the same shift as that
// of the file's message chains (stored offset minus position).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "folderindex/SourceBytes.h"

namespace folderindex {

// The file header.
constexpr uint32_t kHeaderSize = 0x24BC;
// Its first eight bytes: the mark of every DBX file, then the kind.
constexpr uint8_t kDbxMark[4] = {0xCF, 0xAD, 0x12, 0xFE};
constexpr uint32_t kMessageFolderKind = 0x6F74FDC5;
constexpr uint32_t kFolderListKind = 0x6F74FDC6;
// The twenty bytes after the kind, the same in every DBX file seen.
constexpr uint8_t kHeaderTail[20] = {0x66, 0xE3, 0xD1, 0x11, 0x9A, 0x4E, 0x00,
                                     0xC0, 0x4F, 0xA3, 0x09, 0xD4, 0x05, 0x00,
                                     0x00, 0x00, 0x05, 0x00, 0x00, 0x00};
constexpr uint32_t kFileInfoLengthAt = 0x1C;
// The trees: the count of values each holds and its root node. A message
// folder has two (its messages; the watched or ignored ones), the folder
// list three.
constexpr uint32_t kTreeCountAt = 0xC4;
constexpr uint32_t kTreeRootAt = 0xE4;
constexpr uint32_t kMaxTrees = 3;
// The file info follows the header; in a message folder it holds, at this
// offset, the folder's name as it was when the folder was made.
constexpr uint32_t kFileInfoAt = kHeaderSize;
constexpr uint32_t kFolderNameAt = 0x105;
constexpr uint32_t kFolderNameMax = 0x210 - kFolderNameAt;

// A tree node: a 0x18-byte head (marker, unused, first child, parent, node
// id, entry count, unused, values below the first child) and up to 0x33
// entries of 12 bytes (value, child, values below that child).
constexpr uint32_t kTreeNodeSize = 0x27C;
constexpr uint32_t kTreeNodeEntries = 0x33;

// Where objects are read: through a shift (stored offset minus position).
class StoredView {
public:
  StoredView(SourceBytes &bytes, int64_t shift)
      : m_bytes(bytes), m_shift(shift) {}
  // The bytes stored at `stored`; false when they are not in the source.
  bool Read(uint32_t stored, void *out, uint32_t count) const {
    return m_bytes.Read(int64_t(stored) - m_shift, out, count);
  }
  // The position in the source of what is stored at `stored`.
  int64_t PositionOf(uint32_t stored) const {
    return int64_t(stored) - m_shift;
  }
  uint64_t SourceSize() const { return m_bytes.Size(); }
  SourceBytes &Bytes() const { return m_bytes; }
  int64_t Shift() const { return m_shift; }

private:
  SourceBytes &m_bytes;
  int64_t m_shift;
};

// The header's fields that a reader uses, as many as survive.
struct DbxHeader {
  uint32_t kind = 0; // 0: its first bytes are lost
  struct Tree {
    uint32_t count = 0;
    uint32_t root = 0;
  };
  std::vector<Tree> trees; // those whose two fields could be read
  std::string folderName;  // a message folder's name from its file info
};

// The header of a file of `kind` seen through `view`: the fields whose
// bytes are in the source. nullopt when what survives of its known opening
// does not match, or no tree's fields survive.
std::optional<DbxHeader> ReadHeader(const StoredView &view, uint32_t kind);

// The shift of a DBX file that begins somewhere in the source: its mark and
// kind `kind` at position 0, else the first place in the first `within`
// bytes where they stand. nullopt when they are not found (the front of
// the file is lost).
std::optional<int64_t> FindHeader(SourceBytes &bytes, uint32_t kind,
                                  uint64_t within = 1u << 24);

// The values of a tree, in its order, read as far as the tree holds.
struct TreeValues {
  std::vector<uint32_t> values;
  // Empty when the whole tree was read; else the first thing that stopped
  // it ("the tree node at position 123"), said once.
  std::string damage;
};

// Walks the tree with its root node stored at `root`: every node's marker
// must be its stored offset, its entry count at most 0x33; a node met twice
// (a loop) is not read again; depth at most kMaxTreeDepth; no more than
// `maxValues` values.
TreeValues ReadTree(const StoredView &view, uint32_t root, uint32_t maxValues);
constexpr uint32_t kMaxTreeDepth = 32;

// An indexed-info object: a 12-byte head (marker, body length, object
// length, entry count, change count), then the entries (4 bytes each: an
// index in bits 0-6, bit 7 for a value stored in the entry itself, and 24
// bits of value or of offset into the data), then the data.
struct IndexedInfo {
  uint32_t marker = 0;
  // Per index: the value stored in the entry, or the bytes in the data from
  // its offset up to the next entry's (or the data's end).
  struct Field {
    bool direct = false;
    uint32_t value = 0;
    std::string_view data;
  };
  std::map<uint8_t, Field> fields;
  std::string body; // what the fields' data point into

  // An int4 field (stored in the entry, or the first four bytes of its
  // data).
  std::optional<uint32_t> Int(uint8_t index) const;
  // A FILETIME field: 8 bytes of data.
  std::optional<uint64_t> Time(uint8_t index) const;
  // A string field: its data up to the first NUL.
  std::string Text(uint8_t index) const;
};

// Indexed-info bodies are at most this long.
constexpr uint32_t kMaxIndexedInfoBody = 0x10000;

// The object stored at `stored`; nullopt with `why` when it would lie in
// the file header, its marker is not its stored offset, it does not fit the
// source, or its entries point outside its data.
std::optional<IndexedInfo> ReadIndexedInfo(const StoredView &view,
                                           uint32_t stored, std::string &why);

// Reads the indexed-info objects that trees list, each once: an object
// listed again, or one that shares bytes with an object read before, is
// none (no two objects of a whole file share bytes). So what a reader keeps
// of the objects is at most the bytes they lie in, however often a crafted
// tree lists them or however they are made to overlap.
class InfoReader {
public:
  explicit InfoReader(const StoredView &view) : m_view(view) {}
  // As ReadIndexedInfo; nullopt with `why` too for an object read before
  // or one that overlaps it.
  std::optional<IndexedInfo> Read(uint32_t stored, std::string &why);

private:
  const StoredView &m_view;
  std::set<uint32_t> m_tried;          // stored offsets read, or tried
  std::map<uint32_t, uint64_t> m_read; // stored offset -> end, of those read
};

// Tree nodes whose marker is their stored offset under `view` and whose
// parent is 0 (roots), looked for at every position of the source's first
// `within` bytes: where the header that names the roots is lost. Most
// values first.
std::vector<uint32_t> FindTreeRoots(const StoredView &view,
                                    uint64_t within = 1u << 26);

// "position 123,456" of an object stored at `stored`.
std::string PositionText(const StoredView &view, uint32_t stored);

} // namespace folderindex
