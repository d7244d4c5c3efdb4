// The bytes the folder-file readers read: a source file through the
// engine's fault-tolerant reader (its unreadable sectors come as zeros), or
// bytes in memory. A reader asks for a piece at a position and gets it
// whole or not at all, so every pointer it follows is checked against the
// source's size in one place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CFile64Ex;

namespace folderindex {

class SourceBytes {
public:
  virtual ~SourceBytes() = default;
  virtual uint64_t Size() const = 0;
  // The `count` bytes at `position` into `out`; false (and `out` not to be
  // read) when any of them lies outside the source.
  bool Read(int64_t position, void *out, uint32_t count) {
    if (position < 0 || uint64_t(position) > Size() ||
        count > Size() - uint64_t(position))
      return false;
    return ReadInside(uint64_t(position), out, count);
  }

protected:
  // Reads bytes known to lie inside the source.
  virtual bool ReadInside(uint64_t position, void *out, uint32_t count) = 0;
};

// Bytes in memory, not owned.
class MemoryBytes final : public SourceBytes {
public:
  // Reads `bytes` where they lie: they must outlive it (so a temporary
  // string is refused).
  explicit MemoryBytes(std::string_view bytes) : m_bytes(bytes) {}
  explicit MemoryBytes(std::string &&) = delete;
  uint64_t Size() const override { return m_bytes.size(); }

private:
  bool ReadInside(uint64_t position, void *out, uint32_t count) override;
  std::string_view m_bytes;
};

// A file (or a file of the platform layer's memory folder), read through
// the engine's cached reader.
class FileBytes final : public SourceBytes {
public:
  FileBytes();
  ~FileBytes() override;
  // False when the file cannot be opened or its length learnt. A disk's
  // length is where its end is, past 4 GiB too, as the engine's reader
  // finds it.
  bool Open(const std::string &path);
  uint64_t Size() const override { return m_size; }

private:
  bool ReadInside(uint64_t position, void *out, uint32_t count) override;
  std::unique_ptr<CFile64Ex> m_file;
  uint64_t m_size = 0;
};

// "position 1,536": a place in a source as the readers' complaints name it.
std::string PositionText(uint64_t position);

} // namespace folderindex
