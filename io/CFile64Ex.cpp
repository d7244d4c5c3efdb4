// The fault-tolerant cached reader (see CFile64Ex.h): the cache, the
// replacement rule of its two buffers and the sector-by-sector reading that
// steps over unreadable pieces.
#include "io/CFile64Ex.h"

#include <new>

#include "io/FilePointer.h"
#include "io/UnreadableRanges.h"

IMPLEMENT_DYNAMIC(CFile64Ex, CFile64)

namespace {

constexpr UINT kDefaultCacheSize = 4096;
constexpr UINT kDefaultSectorSize = 512;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The part of `path` up to the next separator (or its end).
CString Component(const char *&path) {
  const char *start = path;
  while (*path != '\0' && !IsSeparator(*path))
    path += CharLength(path);
  return CString(start, static_cast<int>(path - start));
}

// The root directory of the volume that holds `path`, with its trailing
// separator: "X:\\" for a drive path, "\\\\server\\share\\" for a network
// path. A path rooted at '/' lies on a volume whose mount point the path
// does not show; the folder holding the file lies on that volume, so its
// sector size is the file's. Empty when the path shows no volume.
CString VolumeRoot(const CString &path) {
  const char *p = path.GetString();
  const char drive = p[0];
  if (((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) &&
      p[1] == ':')
    return CString(p, 2) + "\\";
  if (IsSeparator(p[0]) && IsSeparator(p[1])) {
    p += 2;
    const CString server = Component(p);
    if (*p != '\0')
      ++p;
    const CString share = Component(p);
    if (server.IsEmpty() || share.IsEmpty())
      return CString();
    return "\\\\" + server + "\\" + share + "\\";
  }
  if (p[0] == '/') {
    const char *folderEnd = p + 1;
    for (const char *q = p; *q != '\0'; q += CharLength(q))
      if (IsSeparator(*q))
        folderEnd = q + 1;
    return CString(p, static_cast<int>(folderEnd - p));
  }
  return CString();
}

} // namespace

CFile64Ex::CFile64Ex(UINT cacheSize)
    : m_bEOF(FALSE),
      m_nCacheSize(cacheSize != 0 ? cacheSize : kDefaultCacheSize), m_first(),
      m_second(), m_position(0), m_nSectorSize(kDefaultSectorSize) {
  const size_t bytes = static_cast<size_t>(m_nCacheSize);
  if (bytes > SIZE_MAX / 2)
    AfxThrowMemoryException();
  m_pCache.reset(new (std::nothrow) uint8_t[2 * bytes]);
  if (!m_pCache)
    AfxThrowMemoryException();
  m_first.data = m_pCache.get();
  m_first.size = m_nCacheSize;
  m_second.data = m_pCache.get() + bytes;
  m_second.size = m_nCacheSize;
}

CFile64Ex::~CFile64Ex() = default;

void CFile64Ex::EmptyCache() {
  m_first.offset = m_second.offset = 0;
  m_first.valid = m_second.valid = 0;
  m_aheadOffset = 0;
  m_aheadValid = 0;
  m_aheadEndsFile = false;
}

BOOL CFile64Ex::Open(LPCSTR fileName, UINT openFlags, CFileException *error) {
  m_position = 0;
  m_bEOF = FALSE;
  m_forwardEnd = 0;
  m_hintedTo = 0;
  // Content cached from a file opened earlier must not be served as this
  // one's.
  EmptyCache();
  if (!CFile64::Open(fileName, openFlags, error))
    return FALSE;

  m_nSectorSize = kDefaultSectorSize;
  const CString root = VolumeRoot(GetFilePath());
  DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0,
        totalClusters = 0;
  if (!root.IsEmpty() &&
      GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector,
                        &freeClusters, &totalClusters) &&
      bytesPerSector != 0)
    m_nSectorSize = bytesPerSector;
  return TRUE;
}

CFile64 *CFile64Ex::Duplicate() const { AfxThrowNotSupportedException(); }

uint64_t CFile64Ex::SeekFromCurrentOrEnd(int64_t offset, UINT from) {
  uint64_t position = m_position;
  if (from == current)
    position = m_position + static_cast<uint64_t>(offset);
  else if (from == end)
    position = CFile64::Seek(0, end) + static_cast<uint64_t>(offset);
  SetPosition(position);
  return m_position;
}

void CFile64Ex::SetLength(const uint64_t &newLength) {
  EmptyCache();
  CFile64::Seek(static_cast<int64_t>(newLength), begin);
  if (!SetEndOfFile(m_hFile))
    CFileException::ThrowOsError(static_cast<LONG>(GetLastError()));
  m_position = 0;
  m_bEOF = FALSE;
}

UINT CFile64Ex::ReadThroughCache(uint8_t *buffer, UINT count) {
  if (count == 0)
    return 0;
  UINT remaining = count;
  while (remaining > 0) {
    const CacheBuffer *cache = m_first.Covers(m_position)    ? &m_first
                               : m_second.Covers(m_position) ? &m_second
                                                             : nullptr;
    if (cache != nullptr) {
      const uint64_t into = m_position - cache->offset;
      const uint64_t held = cache->valid - into;
      const UINT n = remaining < held ? remaining : static_cast<UINT>(held);
      std::memcpy(buffer, cache->data + into, n);
      buffer += n;
      m_position += n;
      remaining -= n;
    } else if (remaining <= m_nCacheSize) {
      if (RefillBuffer() == 0)
        break;
    } else {
      // Whole cache sizes go straight to the caller, past the cache.
      const UINT n = remaining - remaining % m_nCacheSize;
      const UINT got = ReadSectors(buffer, n);
      buffer += got;
      m_position += got;
      remaining -= got;
      if (got < n)
        break;
    }
  }
  m_bEOF = remaining > 0 ? TRUE : FALSE;
  return count - remaining;
}

UINT CFile64Ex::RefillBuffer() {
  // An empty buffer first; then one left ahead of the position (by a
  // backward Seek); else the one further behind, so in a forward scan the
  // two take turns.
  const uint64_t position = GetPosition();
  CacheBuffer *chosen;
  if (m_first.HoldsNothing())
    chosen = &m_first;
  else if (m_second.HoldsNothing())
    chosen = &m_second;
  else if (m_second.offset >= position)
    chosen = &m_second;
  else if (m_first.offset >= position)
    chosen = &m_first;
  else
    chosen = m_first.offset < m_second.offset ? &m_first : &m_second;
  chosen->offset = position;
  chosen->valid = ReadSectors(chosen->data, chosen->size);
  return chosen->valid;
}

// A healthy file is read with one system call per request, or per
// read-ahead block for the small requests of the cache; only when such a
// read fails, or ends short of an end of file that it could confirm, is the
// request read again piece by piece (ReadPieces), which gives what every
// read delivers on healthy media and zeros exactly where pieces fail.
UINT CFile64Ex::ReadSectors(void *buffer, UINT count) {
  if (count == 0)
    return 0;
  UINT delivered = 0;
  if (count <= kReadAheadSize ? ReadFromAhead(buffer, count, delivered)
                              : ReadWhole(buffer, count))
    return count <= kReadAheadSize ? delivered : count;
  return ReadPieces(buffer, count);
}

// One ReadFile of `count` bytes at the logical position: its result, and
// in `got` the bytes it delivered.
bool CFile64Ex::ReadOnce(void *buffer, UINT count, DWORD &got) {
  got = 0;
  if (!MoveFilePointer(m_hFile, m_position, FILE_BEGIN))
    return false;
  return ReadFile(m_hFile, buffer, count, &got, nullptr) != FALSE;
}

// Whether one ReadFile delivered the whole request.
bool CFile64Ex::ReadWhole(void *buffer, UINT count) {
  DWORD got = 0;
  return ReadOnce(buffer, count, got) && got == count;
}

// Serves the request from the read-ahead block, filled anew at the logical
// position when it does not hold the request. A block that ends the file
// serves what lies before the end (nothing at or past it), as the piece
// reads would. False when the block cannot be had.
bool CFile64Ex::ReadFromAhead(void *buffer, UINT count, UINT &delivered) {
  const auto holds = [&] {
    const uint64_t into = m_position - m_aheadOffset;
    return m_position >= m_aheadOffset && into <= m_aheadValid &&
           (count <= m_aheadValid - into || m_aheadEndsFile);
  };
  if (!holds() && (!FillAhead(count) || !holds()))
    return false;
  const UINT into = static_cast<UINT>(m_position - m_aheadOffset);
  delivered = count < m_aheadValid - into ? count : m_aheadValid - into;
  std::memcpy(buffer, m_pAhead.get() + into, delivered);
  return true;
}

// Reads a read-ahead block of at least `count` bytes at the logical
// position: kReadAheadSize while reading goes on inside or right behind
// the last block (a scan), kFirstAheadSize after a jump (the blocks of a
// chain, a message copied from elsewhere), so that a jump does not read
// 128 KiB for a few bytes. A short read is kept only
// when the next read confirms the end of the file.
bool CFile64Ex::FillAhead(UINT count) {
  const bool onward = m_aheadValid != 0 && m_position >= m_aheadOffset &&
                      m_position - m_aheadOffset <= m_aheadValid;
  const UINT wanted = onward ? kReadAheadSize : kFirstAheadSize;
  const UINT size = count > wanted ? count : wanted;
  m_aheadValid = 0;
  m_aheadEndsFile = false;
  if (m_aheadCapacity < size) {
    // Made as large as the first fill that needs it: a source that one
    // block of kFirstAheadSize holds never costs the large one.
    m_pAhead.reset(new (std::nothrow) uint8_t[size]);
    m_aheadCapacity = m_pAhead ? size : 0;
    if (!m_pAhead)
      return false;
  }
  DWORD got = 0;
  if (!ReadOnce(m_pAhead.get(), size, got))
    return false;
  m_aheadOffset = m_position;
  if (got == size) {
    m_aheadValid = got;
    if (onward && m_forwardEnd != 0)
      HintOnward();
    return true;
  }
  uint8_t probe;
  DWORD more = 0;
  if (!ReadFile(m_hFile, &probe, 1, &more, nullptr) || more != 0)
    return false;
  m_aheadValid = got;
  m_aheadEndsFile = true;
  return true;
}

// Asks the system to read the bytes from behind the read-ahead block to
// kHintWindow beyond it (not past the end of the reads in order), once the
// bytes asked for before come within half the window.
void CFile64Ex::HintOnward() {
  const uint64_t from = m_aheadOffset + m_aheadValid;
  if (from >= m_forwardEnd || m_hintedTo >= from + kHintWindow / 2)
    return;
  const uint64_t start = m_hintedTo > from ? m_hintedTo : from;
  const uint64_t stop =
      m_forwardEnd - from < kHintWindow ? m_forwardEnd : from + kHintWindow;
  if (start < stop)
    zervo::platform::WillRead(m_hFile, start, stop - start);
  m_hintedTo = stop;
}

// Reads the head up to the next sector boundary, then whole sectors, then
// the tail, each with one ReadFile, so that bad media costs only the piece
// that holds it. A piece that cannot be read is delivered as zeros and
// stepped over, but only as far as the file reaches: no byte past the end
// of the file is ever delivered, and when the length cannot be had either,
// nothing more is. A read of 0 bytes is the end of the file. The zeros
// delivered for a piece are reported to the reader's record, if any.
UINT CFile64Ex::ReadPieces(void *buffer, UINT count) {
  if (!MoveFilePointer(m_hFile, m_position, FILE_BEGIN))
    return 0;

  const UINT sector = m_nSectorSize;
  const UINT misalignment = static_cast<UINT>(m_position % sector);
  const UINT head =
      misalignment == 0
          ? 0
          : (sector - misalignment < count ? sector - misalignment : count);
  const UINT wholeSectors = (count - head) / sector;
  const UINT tail = (count - head) % sector;

  uint8_t *const out = static_cast<uint8_t *>(buffer);
  UINT total = 0;
  bool lengthKnown = false;
  uint64_t length = 0;

  // Reads one piece; false when reading ends here.
  auto readPiece = [&](UINT piece) {
    DWORD got = 0;
    if (ReadFile(m_hFile, out + total, piece, &got, nullptr)) {
      total += got;
      return got != 0;
    }
    if (!lengthKnown) {
      if (!QueryFileLength(m_hFile, length))
        return false;
      lengthKnown = true;
    }
    const uint64_t at = m_position + total;
    const uint64_t inFile = at < length ? length - at : 0;
    const UINT zeros = inFile < piece ? static_cast<UINT>(inFile) : piece;
    std::memset(out + total, 0, zeros);
    if (m_unreadable != nullptr)
      m_unreadable->Add(at, zeros);
    total += zeros;
    if (zeros < piece)
      return false;
    // With a high word the distance is 64 bits wide and a new position
    // above 4 GiB is not reported as a failure.
    LONG stepHigh = 0;
    SetFilePointer(m_hFile, static_cast<LONG>(piece), &stepHigh, FILE_CURRENT);
    return true;
  };

  if (head != 0 && !readPiece(head))
    return total;
  for (UINT i = 0; i < wholeSectors; ++i)
    if (!readPiece(sector))
      return total;
  if (tail != 0)
    readPiece(tail);
  return total;
}

void CFile64Ex::Write(const void *buffer, UINT count) {
  if (count == 0)
    return;
  const uint64_t old = m_position;
  EmptyCache();
  try {
    if (MoveFilePointer(m_hFile, old, FILE_BEGIN))
      CFile64::Write(buffer, count);
    m_position = CFile64::GetPosition();
  } catch (CException *) {
    try {
      m_position = CFile64::GetPosition();
    } catch (CException *second) {
      second->Delete();
    }
    if (m_position != old)
      m_bEOF = FALSE;
    throw;
  }
  if (m_position != old)
    m_bEOF = FALSE;
}

void CFile64Ex::LockRange(const uint64_t &, const uint64_t &) {
  AfxThrowNotSupportedException();
}

void CFile64Ex::UnlockRange(const uint64_t &, const uint64_t &) {
  AfxThrowNotSupportedException();
}

void CFile64Ex::Abort() {
  CFile64::Abort();
  m_bEOF = FALSE;
}

void CFile64Ex::Flush() {
  if (m_hFile == INVALID_HANDLE_VALUE)
    return;
  CFile64::Seek(static_cast<int64_t>(m_position), begin);
  CFile64::Flush();
}

void CFile64Ex::Close() {
  m_bEOF = FALSE;
  CFile64::Close();
}
