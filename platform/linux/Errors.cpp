// Win32 error codes on Linux: the per-thread last error, and the one table
// that maps errno values to the codes Windows gives for the same cases.
#include "platform/linux/Errors.h"

#include <cerrno>

namespace {

thread_local DWORD t_lastError = 0;

struct ErrnoWin32 {
  int errnoValue;
  DWORD win32Error;
};

const ErrnoWin32 kErrnoWin32[] = {
    {0, ERROR_SUCCESS},
    {ENOENT, ERROR_FILE_NOT_FOUND},
    {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EISDIR, ERROR_ACCESS_DENIED},
    {EROFS, ERROR_WRITE_PROTECT},
    {EBADF, ERROR_INVALID_HANDLE},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EEXIST, ERROR_FILE_EXISTS},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ENOSPC, ERROR_DISK_FULL},
    {EDQUOT, ERROR_DISK_FULL},
    {EFBIG, ERROR_DISK_FULL},
    {EIO, ERROR_CRC},
    {ENXIO, ERROR_NOT_READY},
    {ENODEV, ERROR_NOT_READY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {EBUSY, ERROR_SHARING_VIOLATION},
    {ETXTBSY, ERROR_SHARING_VIOLATION},
    {EAGAIN, ERROR_LOCK_VIOLATION},
    {ENOLCK, ERROR_LOCK_VIOLATION},
    {EPIPE, ERROR_BROKEN_PIPE},
    {ENOTSUP, ERROR_NOT_SUPPORTED},
    {ESPIPE, ERROR_SEEK},
};

} // namespace

DWORD GetLastError() { return t_lastError; }

void SetLastError(DWORD error) { t_lastError = error; }

namespace zervo::platform::linux_body {

DWORD Win32ErrorFromErrno(int errnoValue) {
  for (const ErrnoWin32 &row : kErrnoWin32)
    if (row.errnoValue == errnoValue)
      return row.win32Error;
  return ERROR_INVALID_FUNCTION;
}

void SetLastErrorFromErrno() { t_lastError = Win32ErrorFromErrno(errno); }

} // namespace zervo::platform::linux_body
