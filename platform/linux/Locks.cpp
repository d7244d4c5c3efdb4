// Linux body of the Win32 share modes and range locks, over open-file-
// description (OFD) locks.
//
// Share modes. Every handle that has read or write access holds shared OFD
// locks on up to four bytes far past any real data: "has read access", "has
// write access", "denies read", "denies write". An open first asks the
// kernel (F_OFD_GETLK) whether another open file holds a byte that its
// access or share mode conflicts with, then takes its own bytes, then asks
// again, so that two opens racing each other cannot both pass: at worst
// both fail with ERROR_SHARING_VIOLATION. Each ask is one question about
// all four bytes, and only when another open file holds any of them the
// bytes are looked at one by one; a file just created skips the first ask.
// OFD locks belong to the open file description, so they act between
// handles of one process as between processes, a duplicated handle shares
// them, and they go with the last descriptor of the open file. The locks
// need a readable descriptor, so a write-only handle is opened for reading
// and writing where it can be (its reads are refused all the same); one
// that cannot be (a file this user may write but not read, or anything but
// a regular file) takes part in no share check.
//
// Range locks (LockFile) are shared OFD locks too, taken after the same
// ask-take-ask steps, so they conflict with every other handle's lock but
// need no write access. They cover [0, kLockLimit) only; the share bytes
// lie above. As on Linux in general, they are advisory: reads and writes
// of other handles are not refused inside a locked range.
#include <cstdint>
#include <fcntl.h>
#include <mutex>

#include "platform/linux/Handles.h"
#include "platform/linux/Locks.h"

namespace zervo::platform::linux_body {

namespace {

constexpr off_t kShareBase = INT64_MAX - 7;
// In this order, the bytes of the usual opens lie side by side and are
// taken with one call: a reader that denies writers (DeniesWrite, HasRead),
// an exclusive writer (HasWrite, DeniesRead, DeniesWrite).
enum ShareByte : off_t {
  kHasWrite = 0,
  kDeniesRead = 1,
  kDeniesWrite = 2,
  kHasRead = 3,
};
constexpr uint64_t kLockLimit = static_cast<uint64_t>(kShareBase);

// Whether an open file other than the one of `fd` holds a lock on the range.
bool LockedByOther(int fd, off_t start, off_t length) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  if (fcntl(fd, F_OFD_GETLK, &fl) != 0)
    return false;
  return fl.l_type != F_UNLCK;
}

bool SetLock(int fd, short type, off_t start, off_t length) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = length;
  return fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Whether an open with `access` and `share` of the file that `lockFd`
// reads conflicts with another open file's share bytes.
bool ShareConflict(int lockFd, DWORD access, DWORD share) {
  if (lockFd < 0 || !LockedByOther(lockFd, kShareBase, 4))
    return false;
  return (HasRead(access) &&
          LockedByOther(lockFd, kShareBase + kDeniesRead, 1)) ||
         (HasWrite(access) &&
          LockedByOther(lockFd, kShareBase + kDeniesWrite, 1)) ||
         (!(share & FILE_SHARE_READ) &&
          LockedByOther(lockFd, kShareBase + kHasRead, 1)) ||
         (!(share & FILE_SHARE_WRITE) &&
          LockedByOther(lockFd, kShareBase + kHasWrite, 1));
}

} // namespace

// Takes the share bytes that describe a handle with `access` and `share`;
// false (holding none) when another handle's bytes conflict with them.
// `fresh`: the file was just created by this open, so nobody is likely to
// hold it and the first ask is left out (the second one still decides).
bool TakeShareLocks(int lockFd, DWORD access, DWORD share, bool fresh) {
  if (lockFd < 0 || (!HasRead(access) && !HasWrite(access)))
    return true;
  if (!fresh && ShareConflict(lockFd, access, share))
    return false;
  bool bytes[4];
  bytes[kHasWrite] = HasWrite(access);
  bytes[kDeniesRead] = (share & FILE_SHARE_READ) == 0;
  bytes[kDeniesWrite] = (share & FILE_SHARE_WRITE) == 0;
  bytes[kHasRead] = HasRead(access);
  // One lock call for each run of adjacent bytes.
  for (off_t i = 0; i < 4;) {
    if (!bytes[i]) {
      ++i;
      continue;
    }
    off_t end = i + 1;
    while (end < 4 && bytes[end])
      ++end;
    SetLock(lockFd, F_RDLCK, kShareBase + i, end - i);
    i = end;
  }
  if (!ShareConflict(lockFd, access, share))
    return true;
  SetLock(lockFd, F_UNLCK, kShareBase, 4);
  return false;
}

} // namespace zervo::platform::linux_body

using namespace zervo::platform::linux_body;

// Locks [offset, offset + count) for this handle (and its duplicates):
// ERROR_LOCK_VIOLATION when any part of it is locked already, by this
// handle or another. A range must end at or below 2^63 - 8; count 0 locks
// nothing and succeeds.
BOOL LockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD countLow,
              DWORD countHigh) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return FALSE;
  if (h->access == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  const uint64_t offset = Join(offsetLow, offsetHigh);
  const uint64_t count = Join(countLow, countHigh);
  if (count == 0)
    return TRUE;
  if (offset > kLockLimit || count > kLockLimit - offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(h->locks->mutex);
  for (const auto &r : h->locks->ranges)
    if (offset < r.first + r.second && r.first < offset + count) {
      SetLastError(ERROR_LOCK_VIOLATION);
      return FALSE;
    }
  const off_t start = static_cast<off_t>(offset);
  const off_t length = static_cast<off_t>(count);
  bool locked;
  if (h->memory) {
    locked = true; // kept between this handle and its duplicates only
  } else if (h->lockFd >= 0) {
    locked = !LockedByOther(h->lockFd, start, length) &&
             SetLock(h->lockFd, F_RDLCK, start, length);
    if (locked && LockedByOther(h->lockFd, start, length)) {
      SetLock(h->lockFd, F_UNLCK, start, length);
      locked = false;
    }
  } else {
    locked = SetLock(h->fd, F_WRLCK, start, length); // write-only file
  }
  if (!locked) {
    SetLastError(ERROR_LOCK_VIOLATION);
    return FALSE;
  }
  h->locks->ranges.emplace_back(offset, count);
  return TRUE;
}

// Unlocks a range that LockFile locked, given exactly as it was locked;
// anything else is ERROR_NOT_LOCKED, except count 0, which succeeds.
BOOL UnlockFile(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD countLow,
                DWORD countHigh) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return FALSE;
  const uint64_t offset = Join(offsetLow, offsetHigh);
  const uint64_t count = Join(countLow, countHigh);
  if (count == 0)
    return TRUE;
  std::lock_guard<std::mutex> guard(h->locks->mutex);
  auto &ranges = h->locks->ranges;
  for (auto r = ranges.begin(); r != ranges.end(); ++r) {
    if (r->first != offset || r->second != count)
      continue;
    if (!h->memory)
      SetLock(h->lockFd >= 0 ? h->lockFd : h->fd, F_UNLCK,
              static_cast<off_t>(offset), static_cast<off_t>(count));
    ranges.erase(r);
    return TRUE;
  }
  SetLastError(ERROR_NOT_LOCKED);
  return FALSE;
}
