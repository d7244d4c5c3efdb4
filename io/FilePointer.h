// The 64-bit file pointer and length of a Win32 handle, over calls that
// take and give them as a low and a high 32-bit word.
#pragma once

#include <cstdint>

#include "platform/win32.h"

inline LONG LowPart(uint64_t value) {
  return static_cast<LONG>(static_cast<DWORD>(value));
}
inline LONG HighPart(uint64_t value) {
  return static_cast<LONG>(static_cast<DWORD>(value >> 32));
}
inline uint64_t JoinParts(DWORD low, DWORD high) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

// SetFilePointer with a 64-bit distance (two's complement when moving
// back) from `method`; the new position in `position` when given. False
// when the pointer could not be moved, with the reason in GetLastError().
// SetFilePointer returns 0xFFFFFFFF both for a failure and as the valid low
// word of a position of 4 GiB or more; only the error code tells them
// apart, so it is cleared before the call.
inline bool MoveFilePointer(HANDLE file, uint64_t distance, DWORD method,
                            uint64_t *position = nullptr) {
  LONG high = HighPart(distance);
  SetLastError(0);
  const DWORD low = SetFilePointer(file, LowPart(distance), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != 0)
    return false;
  if (position != nullptr)
    *position = JoinParts(low, static_cast<DWORD>(high));
  return true;
}

// GetFileSize as one 64-bit length, by the same rule: false when the
// length cannot be had, with the reason in GetLastError(). A disk or
// partition opened as a file, whose GetFileSize fails or gives 0, is asked
// its own length.
inline bool QueryFileLength(HANDLE file, uint64_t &length) {
  DWORD high = 0;
  SetLastError(0);
  const DWORD low = GetFileSize(file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != 0) {
    const DWORD error = GetLastError();
    if (zervo::platform::QueryDeviceLength(file, length))
      return true;
    SetLastError(error);
    return false;
  }
  length = JoinParts(low, high);
  if (length == 0)
    zervo::platform::QueryDeviceLength(file, length);
  return true;
}
