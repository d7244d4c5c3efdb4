// The index objects of a DBX file (see DbxObjects.h).
#include "folderindex/DbxObjects.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

#include "io/LittleEndian.h"

namespace folderindex {

namespace {

// A tree node's head and entries.
constexpr uint32_t kNodeMarkerAt = 0x00;
constexpr uint32_t kNodeChildAt = 0x08;
constexpr uint32_t kNodeParentAt = 0x0C;
// A single byte, unlike the 32-bit fields around it; ReadTree and FindTreeRoots both refuse a node
// whose count exceeds kTreeNodeEntries.
constexpr uint32_t kNodeEntryCountAt = 0x11;
// FindTreeRoots adds the 32-bit number here, plus the number 8 bytes into each entry, to a
// candidate root's total.
constexpr uint32_t kNodeChildValuesAt = 0x14;
constexpr uint32_t kNodeEntriesAt = 0x18;
constexpr uint32_t kNodeEntrySize = 12;

// An indexed-info object's head.
constexpr uint32_t kInfoHeadSize = 12;
constexpr uint32_t kInfoBodyLengthAt = 4;
// A single byte; each of these entries takes 4 bytes at the front of the body.
constexpr uint32_t kInfoEntryCountAt = 10;

} // namespace

// A negative position from PositionOf gets words of its own instead of a number.
std::string PositionText(const StoredView &view, uint32_t stored) {
  const int64_t position = view.PositionOf(stored);
  return position < 0 ? "before the start of the source"
                      : PositionText(uint64_t(position));
}

// Bytes the view cannot read are skipped rather than refused, so a header with holes is still
// accepted when every byte that can be read matches.
std::optional<DbxHeader> ReadHeader(const StoredView &view, uint32_t kind) {
  // What survives of the known opening must match it.
  uint8_t opening[28];
  std::memcpy(opening, kDbxMark, 4);
  for (int i = 0; i < 4; ++i)
    opening[4 + i] = uint8_t(kind >> (8 * i));
  std::memcpy(opening + 8, kHeaderTail, sizeof(kHeaderTail));
  size_t survived = 0;
  for (uint32_t i = 0; i < sizeof(opening); ++i) {
    uint8_t byte = 0;
    if (!view.Read(i, &byte, 1))
      continue;
    if (byte != opening[i])
      return std::nullopt;
    ++survived;
  }
  DbxHeader header;
  // The kind is only filled in when all 28 opening bytes were read and matched; a partly
  // unreadable header is still returned, with its trees, but without a kind.
  if (survived == sizeof(opening))
    header.kind = kind;
  // Trees are read in order until the first unreadable count or root, so a header cut short keeps
  // the trees before the cut.
  for (uint32_t t = 0; t < kMaxTrees; ++t) {
    uint8_t count[4], root[4];
    if (!view.Read(kTreeCountAt + 4 * t, count, 4) ||
        !view.Read(kTreeRootAt + 4 * t, root, 4))
      break;
    header.trees.push_back({ReadLE32(count), ReadLE32(root)});
  }
  if (header.trees.empty())
    return std::nullopt;
  if (kind == kMessageFolderKind) {
    char name[kFolderNameMax];
    // strnlen caps the name at the buffer, so a name with no terminating NUL still ends at
    // kFolderNameMax bytes.
    if (view.Read(kFileInfoAt + kFolderNameAt, name, sizeof(name)))
      header.folderName.assign(name, strnlen(name, sizeof(name)));
  }
  return header;
}

// Returns the negated offset of the first match (0 for a match at the start), or nothing when
// there is no match or a piece cannot be read.
std::optional<int64_t> FindHeader(SourceBytes &bytes, uint32_t kind,
                                  uint64_t within) {
  uint8_t opening[8];
  std::memcpy(opening, kDbxMark, 4);
  for (int i = 0; i < 4; ++i)
    opening[4 + i] = uint8_t(kind >> (8 * i));
  // A match must start before `end`, but it may read up to 7 bytes past `within`.
  const uint64_t end = std::min<uint64_t>(bytes.Size(), within);
  constexpr uint32_t kPiece = 1u << 20;
  // Not zeroed first: every byte looked at is read.
  const std::unique_ptr<char[]> piece(
      new char[std::min<uint64_t>(kPiece + sizeof(opening), bytes.Size())]);
  for (uint64_t at = 0; at + sizeof(opening) <= end; at += kPiece) {
    // Each piece reads 7 bytes past its 1 MiB so that an opening straddling two pieces is still
    // found whole; with at 0 and a size of 5 MiB, this reads bytes 0 to 1048582.
    const uint64_t want =
        std::min<uint64_t>(kPiece + sizeof(opening) - 1, bytes.Size() - at);
    if (!bytes.Read(int64_t(at), piece.get(), uint32_t(want)))
      return std::nullopt;
    const size_t found =
        std::string_view(piece.get(), want)
            .find(std::string_view(reinterpret_cast<char *>(opening), 8));
    // find gives the earliest match in the piece, and pieces go in order, so this is the first
    // match in the source.
    if (found != std::string::npos && at + found < end)
      return -int64_t(at + found);
  }
  return std::nullopt;
}

TreeValues ReadTree(const StoredView &view, uint32_t root, uint32_t maxValues) {
  TreeValues tree;
  std::set<uint32_t> visited;
  // More distinct nodes than could fit in the source means the walk is going round; it stops
  // there.
  const uint64_t maxNodes = view.SourceSize() / kTreeNodeSize + 1;
  // Only the first problem is kept; the walk goes on past it where it can.
  auto damaged = [&](const std::string &what) {
    if (tree.damage.empty())
      tree.damage = what;
  };
  std::vector<uint8_t> node(kTreeNodeSize);
  // Reads the subtree of the node stored at `stored`, in order: the values
  // below its first child, then each entry's value and the values below
  // the entry's child.
  std::function<void(uint32_t, uint32_t)> walk = [&](uint32_t stored,
                                                     uint32_t depth) {
    // Stored 0 marks a missing child.
    if (stored == 0 || tree.values.size() >= maxValues)
      return;
    if (depth >= kMaxTreeDepth) {
      damaged("the tree, deeper than " + std::to_string(kMaxTreeDepth) +
              " nodes at " + PositionText(view, stored));
      return;
    }
    // Inserted before the node is checked, so a bad node reached twice is reported as reached
    // twice the second time.
    if (!visited.insert(stored).second || visited.size() > maxNodes) {
      damaged("the tree node at " + PositionText(view, stored) +
              ", reached twice");
      return;
    }
    // A node must name its own stored position in its first four bytes; a stretch of zeros
    // therefore never passes as a node.
    if (!view.Read(stored, node.data(), kTreeNodeSize) ||
        ReadLE32(&node[kNodeMarkerAt]) != stored ||
        node[kNodeEntryCountAt] > kTreeNodeEntries) {
      damaged("the tree node at " + PositionText(view, stored));
      return;
    }
    // Copied out: the walk below reuses the buffer.
    const uint32_t count = node[kNodeEntryCountAt];
    uint32_t entries[kTreeNodeEntries][2];
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t *entry = &node[kNodeEntriesAt + i * kNodeEntrySize];
      entries[i][0] = ReadLE32(entry);
      entries[i][1] = ReadLE32(entry + 4);
    }
    // In order: for a node with child C and entries (v1, c1) and (v2, 0), the values come out as
    // those under C, then v1, those under c1, then v2.
    walk(ReadLE32(&node[kNodeChildAt]), depth + 1);
    // Once maxValues is reached, later entries and their subtrees are dropped without being called
    // damage.
    for (uint32_t i = 0; i < count && tree.values.size() < maxValues; ++i) {
      tree.values.push_back(entries[i][0]);
      walk(entries[i][1], depth + 1);
    }
  };
  walk(root, 0);
  return tree;
}

std::optional<uint32_t> IndexedInfo::Int(uint8_t index) const {
  const auto field = fields.find(index);
  if (field == fields.end())
    return std::nullopt;
  if (field->second.direct)
    return field->second.value;
  // Anything shorter than 4 bytes is treated as having no number.
  if (field->second.data.size() < 4)
    return std::nullopt;
  return ReadLE32(reinterpret_cast<const uint8_t *>(field->second.data.data()));
}

std::optional<uint64_t> IndexedInfo::Time(uint8_t index) const {
  const auto field = fields.find(index);
  if (field == fields.end() || field->second.direct ||
      field->second.data.size() < 8)
    return std::nullopt;
  const uint8_t *p =
      reinterpret_cast<const uint8_t *>(field->second.data.data());
  // The low 32 bits come first.
  return uint64_t(ReadLE32(p)) | uint64_t(ReadLE32(p + 4)) << 32;
}

std::string IndexedInfo::Text(uint8_t index) const {
  const auto field = fields.find(index);
  if (field == fields.end() || field->second.direct)
    return std::string();
  const std::string_view data = field->second.data;
  // With no NUL the whole field is returned; a missing or direct field gives an empty string.
  return std::string(data.substr(0, data.find('\0')));
}

std::optional<IndexedInfo> ReadIndexedInfo(const StoredView &view,
                                           uint32_t stored, std::string &why) {
  uint8_t head[kInfoHeadSize];
  // The file header holds no object: a zeroed stretch at its front reads
  // as an object stored at 0 that names itself.
  if (stored < kHeaderSize || !view.Read(stored, head, sizeof(head)) ||
      ReadLE32(head) != stored) {
    why = "the message info at " + PositionText(view, stored);
    return std::nullopt;
  }
  const uint32_t bodyLength = ReadLE32(head + kInfoBodyLengthAt);
  const uint32_t entries = head[kInfoEntryCountAt];
  // The table of 4-byte field entries sits at the front of the body, so it must fit inside it.
  if (bodyLength > kMaxIndexedInfoBody || entries * 4 > bodyLength) {
    why = "the message info at " + PositionText(view, stored) +
          ", whose length is wrong";
    return std::nullopt;
  }
  IndexedInfo info;
  info.marker = stored;
  info.body.resize(bodyLength);
  if (bodyLength != 0 &&
      !view.Read(stored + kInfoHeadSize, info.body.data(), bodyLength)) {
    why = "the message info at " + PositionText(view, stored) +
          ", which runs past the end of the source";
    return std::nullopt;
  }
  // Field offsets count from the end of that table.
  const std::string_view data = std::string_view(info.body).substr(entries * 4);
  // Each field's data reaches the next field's offset: the offsets, sorted.
  std::vector<uint32_t> offsets;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t *entry =
        reinterpret_cast<const uint8_t *>(info.body.data()) + i * 4;
    // A set high bit means the 24 bits hold the value itself, not an offset, so they play no part
    // in cutting up the data.
    if (!(entry[0] & 0x80))
      offsets.push_back(entry[1] | entry[2] << 8 | entry[3] << 16);
  }
  std::sort(offsets.begin(), offsets.end());
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t *entry =
        reinterpret_cast<const uint8_t *>(info.body.data()) + i * 4;
    IndexedInfo::Field field;
    field.direct = (entry[0] & 0x80) != 0;
    field.value = entry[1] | entry[2] << 8 | entry[3] << 16;
    if (!field.direct) {
      if (field.value > data.size()) {
        why = "the message info at " + PositionText(view, stored) +
              ", whose fields point past its end";
        return std::nullopt;
      }
      const auto next =
          std::upper_bound(offsets.begin(), offsets.end(), field.value);
      const uint32_t end =
          next == offsets.end() ? uint32_t(data.size()) : *next;
      field.data = data.substr(field.value, end - field.value);
    }
    // The low 7 bits are the field's index; when an index repeats, emplace keeps its first field.
    info.fields.emplace(uint8_t(entry[0] & 0x7F), field);
  }
  return info;
}

std::optional<IndexedInfo> InfoReader::Read(uint32_t stored, std::string &why) {
  // A position is marked as tried before it is read, so a failed object is also refused when
  // listed a second time.
  if (!m_tried.insert(stored).second) {
    why = "the message info at " + PositionText(m_view, stored) +
          ", listed again";
    return std::nullopt;
  }
  std::optional<IndexedInfo> info = ReadIndexedInfo(m_view, stored, why);
  if (!info)
    return info;
  // m_read maps each accepted object's start to its end. The object just before `stored` must end
  // by `stored`, and the one after must start at or past `end`.
  const auto after = m_read.upper_bound(stored);
  const uint64_t end = uint64_t(stored) + kInfoHeadSize + info->body.size();
  if ((after != m_read.begin() && std::prev(after)->second > stored) ||
      (after != m_read.end() && after->first < end)) {
    why = "the message info at " + PositionText(m_view, stored) +
          ", which overlaps another";
    return std::nullopt;
  }
  m_read.emplace(stored, end);
  return info;
}

// Candidates are ordered by their value total, largest first; a read failure ends the scan and
// keeps the candidates found so far.
std::vector<uint32_t> FindTreeRoots(const StoredView &view, uint64_t within) {
  std::vector<std::pair<uint64_t, uint32_t>> found; // values, root
  const uint64_t size = view.SourceSize();
  const uint64_t end = std::min<uint64_t>(size, within);
  constexpr uint32_t kPiece = 1u << 20;
  // Not zeroed first: every byte looked at is read.
  const std::unique_ptr<uint8_t[]> piece(
      new uint8_t[std::min<uint64_t>(kPiece + kTreeNodeSize, size)]);
  for (uint64_t at = 0; at + kTreeNodeSize <= end; at += kPiece) {
    const uint64_t want =
        std::min<uint64_t>(kPiece + kTreeNodeSize - 1, size - at);
    if (!view.Bytes().Read(int64_t(at), piece.get(), uint32_t(want)))
      break;
    // Only starts inside the first kPiece bytes are tested; the extra bytes read only complete
    // nodes that cross into the next piece, so no start is tested twice.
    for (uint64_t i = 0; i < kPiece && i + kTreeNodeSize <= want; ++i) {
      const uint8_t *node = &piece[i];
      // A node's marker must equal its stored position, which is its offset in the source moved by
      // the view's shift, cut to 32 bits.
      const uint32_t stored = uint32_t(int64_t(at + i) + view.Shift());
      if (ReadLE32(node + kNodeMarkerAt) != stored || stored == 0 ||
          ReadLE32(node + kNodeParentAt) != 0 ||
          node[kNodeEntryCountAt] > kTreeNodeEntries)
        continue;
      // For example, 3 entries, a first-child count of 10, and entry counts of 2, 0 and 5 give 3 +
      // 10 + 7 = 20.
      uint64_t values = node[kNodeEntryCountAt];
      values += ReadLE32(node + kNodeChildValuesAt);
      for (uint32_t e = 0; e < node[kNodeEntryCountAt]; ++e)
        values += ReadLE32(node + kNodeEntriesAt + e * kNodeEntrySize + 8);
      found.emplace_back(values, stored);
    }
  }
  // Being stable, the sort keeps candidates with equal totals in the order they appear in the
  // source.
  std::stable_sort(
      found.begin(), found.end(),
      [](const auto &a, const auto &b) { return a.first > b.first; });
  std::vector<uint32_t> roots;
  for (const auto &f : found)
    roots.push_back(f.second);
  return roots;
}

} // namespace folderindex
