// Linux body of the Win32 file-time calls: a file's times as FILETIME
// (100-nanosecond intervals since 1601-01-01 UTC), their local form, and
// their calendar date, worked out by hand from the day count.
#include <cstdint>
#include <ctime>

#include "platform/linux/Errors.h"
#include "platform/linux/Handles.h"

namespace zervo::platform::linux_body {

namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochTicks = 116444736000000000LL;
constexpr int64_t kTicksPerSecond = 10000000;

FILETIME FileTimeOfTicks(int64_t ticks) {
  const uint64_t value = ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
  return {static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

} // namespace

FILETIME FileTimeOfUnix(int64_t seconds, int64_t nanoseconds) {
  return FileTimeOfTicks(seconds * kTicksPerSecond + kUnixEpochTicks +
                         nanoseconds / 100);
}

} // namespace zervo::platform::linux_body

using namespace zervo::platform::linux_body;

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess,
                 LPFILETIME lastWrite) {
  FileHandle *h = FileFromHandle(file);
  if (h == nullptr)
    return FALSE;
  FileFacts facts;
  if (h->memory)
    QueryMemoryFile(*h->memory->file, facts);
  else if (!QueryFile(h->fd, nullptr, facts)) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  if (creation != nullptr)
    *creation = facts.creation;
  if (lastAccess != nullptr)
    *lastAccess = facts.lastAccess;
  if (lastWrite != nullptr)
    *lastWrite = facts.lastWrite;
  return TRUE;
}

// Local time by the offset from UTC in force now, daylight saving time
// included, as Windows converts: not the offset in force at that time.
BOOL FileTimeToLocalFileTime(const FILETIME *fileTime, LPFILETIME localTime) {
  if (fileTime == nullptr || localTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const time_t now = time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local) == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t bias = static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
  const uint64_t value =
      Join(fileTime->dwLowDateTime, fileTime->dwHighDateTime);
  if (value > static_cast<uint64_t>(INT64_MAX) ||
      (bias < 0 && static_cast<int64_t>(value) < -bias) ||
      (bias > 0 && static_cast<int64_t>(value) > INT64_MAX - bias)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *localTime = FileTimeOfTicks(static_cast<int64_t>(value) + bias);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME *fileTime, LPSYSTEMTIME systemTime) {
  if (fileTime == nullptr || systemTime == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const uint64_t value =
      Join(fileTime->dwLowDateTime, fileTime->dwHighDateTime);
  if (value > static_cast<uint64_t>(INT64_MAX)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const int64_t ticksPerDay = 86400 * kTicksPerSecond;
  const int64_t days = static_cast<int64_t>(value / ticksPerDay);
  const int64_t inDay = static_cast<int64_t>(value % ticksPerDay);
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm);
  // 1601-01-01 lies 134774 days before.
  const int64_t z = days - 134774 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  systemTime->wYear = static_cast<WORD>(year);
  systemTime->wMonth = static_cast<WORD>(month);
  systemTime->wDay = static_cast<WORD>(day);
  systemTime->wDayOfWeek =
      static_cast<WORD>((days + 1) % 7); // 1601-01-01: Monday
  systemTime->wHour = static_cast<WORD>(inDay / (3600 * kTicksPerSecond));
  systemTime->wMinute = static_cast<WORD>(inDay / (60 * kTicksPerSecond) % 60);
  systemTime->wSecond = static_cast<WORD>(inDay / kTicksPerSecond % 60);
  systemTime->wMilliseconds = static_cast<WORD>(inDay / 10000 % 1000);
  return TRUE;
}
