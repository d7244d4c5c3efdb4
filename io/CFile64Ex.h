// The fault-tolerant cached reader through which the source folder is
// read. It keeps a logical position of its own, serves reads from two
// equal cache buffers filled from a larger read-ahead block, and where a
// read fails reads the file again in sector-sized pieces and delivers a
// piece that cannot be read as zeros, so a bad sector costs one sector.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "io/CFile64.h"

class UnreadableRanges;

class CFile64Ex final : public CFile64 {
  DECLARE_DYNAMIC(CFile64Ex)
public:
  // Bytes the reader holds: `valid` bytes of the file from `offset` at
  // `data`; nothing when `data` is null.
  struct HeldBytes {
    const uint8_t *data;
    uint64_t offset;
    uint32_t valid;
  };

  // Two buffers of `cacheSize` bytes each (4096 when 0). Raises
  // CMemoryException when they cannot be had.
  explicit CFile64Ex(UINT cacheSize = 4096);
  ~CFile64Ex() override;

  uint64_t GetPosition() const override { return m_position; }
  // Opens, empties the cache and finds the sector size of the volume.
  BOOL Open(LPCSTR fileName, UINT openFlags,
            CFileException *error = nullptr) override;
  CFile64 *Duplicate() const override; // raises CNotSupportedException
  // Moves the logical position; any position is accepted, past the end too.
  // Only a move from the end touches the handle.
  uint64_t Seek(const int64_t &offset, UINT from) override {
    if (from != begin)
      return SeekFromCurrentOrEnd(offset, from);
    SetPosition(static_cast<uint64_t>(offset));
    return m_position;
  }
  void SetLength(const uint64_t &newLength) override;
  // Never raises. Fewer bytes than asked only at the end of the file (and
  // then the end flag is set); unreadable pieces come back as zeros.
  UINT Read(void *buffer, UINT count) override {
    // The scanners' reads of a few bytes at every position: served from one
    // buffer without a system call. A count of 0 fails both tests.
    const CacheBuffer *cache = m_first.Holds(m_position, count)    ? &m_first
                               : m_second.Holds(m_position, count) ? &m_second
                                                                   : nullptr;
    if (cache != nullptr) {
      std::memcpy(buffer, cache->data + (m_position - cache->offset), count);
      m_position += count;
      m_bEOF = FALSE;
      return count;
    }
    return ReadThroughCache(static_cast<uint8_t *>(buffer), count);
  }
  void Write(const void *buffer, UINT count) override;
  void LockRange(const uint64_t &position, const uint64_t &count) override;
  void UnlockRange(const uint64_t &position, const uint64_t &count) override;
  void Abort() override;
  void Flush() override;
  void Close() override;
  // TRUE when the last Read delivered fewer bytes than asked.
  virtual BOOL IsEOF() const { return m_bEOF; }

  // Reading goes on forward from here up to `last` (a walk over the
  // source): from now on, while the read-ahead block moves on in order, the
  // system is asked to read the next kHintWindow bytes from the device
  // before they are read here, so that a cold source keeps the device busy
  // while the caller works. A `last` of 0 ends that. Moves nothing and
  // reads nothing.
  void ReadsForwardTo(uint64_t last) {
    m_forwardEnd = last;
    m_hintedTo = 0;
  }

  // From now on every piece that cannot be read, and is delivered as
  // zeros, is added to `record` (not owned; null: told to nobody).
  void ReportUnreadableTo(UnreadableRanges *record) { m_unreadable = record; }

  UINT GetCacheSize() const { return m_nCacheSize; }
  UINT GetSectorSize() const { return m_nSectorSize; }
  // Of the reader's buffers that hold all `count` bytes at `position` (the
  // two cache buffers and the read-ahead block beneath them), the one that
  // reaches furthest; nothing when none does or `count` is 0. Its bytes are
  // those a Read at any position inside it delivers: the read-ahead block
  // never holds a piece that failed, and holds nothing after a read failed.
  // Moves nothing and reads nothing, so a scan can test the bytes at many
  // positions before it reads at one.
  HeldBytes HeldAt(uint64_t position, uint32_t count) const {
    HeldBytes best = {};
    const auto consider = [&](const uint8_t *data, uint64_t offset,
                              uint32_t valid) {
      if (Holds(offset, valid, position, count) &&
          (best.data == nullptr || offset + valid > best.offset + best.valid))
        best = {data, offset, valid};
    };
    consider(m_first.data, m_first.offset, m_first.valid);
    consider(m_second.data, m_second.offset, m_second.valid);
    consider(m_pAhead.get(), m_aheadOffset, m_aheadValid);
    return best;
  }

protected:
  // Fills the buffer chosen for replacement from the logical position;
  // returns the bytes it now holds (0 at the end of the file).
  UINT RefillBuffer();
  // Reads `count` bytes at the logical position without moving it: what
  // the file holds, with every unreadable sector-sized piece as zeros. See
  // CFile64Ex.cpp.
  UINT ReadSectors(void *buffer, UINT count);

private:
  friend class CFile64ExProbe; // tests: the buffers, the sector size, reads

  // One cache buffer: `valid` bytes of the file from `offset` at `data`.
  struct CacheBuffer {
    uint8_t *data;
    uint32_t size;
    uint64_t offset;
    uint32_t valid;

    bool Covers(uint64_t position) const {
      return data != nullptr && size != 0 && valid != 0 && offset <= position &&
             position - offset < valid;
    }
    bool HoldsNothing() const {
      return data == nullptr || size == 0 || valid == 0;
    }
    bool Holds(uint64_t position, UINT count) const {
      return CFile64Ex::Holds(offset, valid, position, count);
    }
  };

  // Whether `valid` bytes from `offset` include all `count` bytes at
  // `position`; false for a count of 0. (Where a buffer's data is null its
  // `valid` is 0, so it holds nothing.)
  static bool Holds(uint64_t offset, uint32_t valid, uint64_t position,
                    uint32_t count) {
    const uint64_t into = position - offset;
    return into < valid && static_cast<uint64_t>(count) - 1 < valid - into;
  }

  void SetPosition(uint64_t position) {
    if (position != m_position)
      m_bEOF = FALSE;
    m_position = position;
  }
  uint64_t SeekFromCurrentOrEnd(int64_t offset, UINT from);
  UINT ReadPieces(void *buffer, UINT count);
  bool ReadOnce(void *buffer, UINT count, DWORD &got);
  bool ReadWhole(void *buffer, UINT count);
  bool ReadFromAhead(void *buffer, UINT count, UINT &delivered);
  bool FillAhead(UINT count);
  UINT ReadThroughCache(uint8_t *buffer, UINT count);
  void EmptyCache();

  BOOL m_bEOF;
  std::unique_ptr<uint8_t[]> m_pCache; // both buffers' bytes
  UINT m_nCacheSize;
  CacheBuffer m_first;  // the first half of m_pCache
  CacheBuffer m_second; // the second half
  uint64_t m_position;
  UINT m_nSectorSize;
  // The read-ahead block under the cache: m_aheadValid bytes of the file
  // from m_aheadOffset, read with one system call; when m_aheadEndsFile,
  // the file ends right behind them. Made on first use, as large as that
  // fill (grown once to kReadAheadSize when reading goes on); without it
  // every request is read on its own.
  static constexpr UINT kReadAheadSize = 0x20000; // 8 calls per MiB
  static constexpr UINT kFirstAheadSize = 0x4000;
  std::unique_ptr<uint8_t[]> m_pAhead;
  UINT m_aheadCapacity = 0; // bytes m_pAhead holds
  uint64_t m_aheadOffset = 0;
  UINT m_aheadValid = 0;
  bool m_aheadEndsFile = false;
  // ReadsForwardTo: the end of the reads in order, and how far the system
  // was asked to read; a new hint is given when the block comes within half
  // the window of that.
  static constexpr uint64_t kHintWindow = uint64_t{8} << 20;
  void HintOnward();
  uint64_t m_forwardEnd = 0;
  uint64_t m_hintedTo = 0;
  UnreadableRanges *m_unreadable = nullptr;
};
