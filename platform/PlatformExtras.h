// What the platform layer offers beyond the Win32 names: the module that
// holds the string table, the active code page's lead bytes, the length of
// a disk opened as a file, and the fault
// seams that tests use to produce what a healthy machine will not (bad
// sectors, a full disk, an open refused with a chosen error).
#pragma once

#include <cstdint>

namespace zervo::platform {

// The module whose string table LoadStringA reads: the DLL or executable
// that this code is linked into.
HINSTANCE ResourceModule();

// Whether `c` is a lead byte of a double-byte character in the active code
// page. The active code page is the system's on Windows; on Linux it is
// single-byte unless LC_ALL, LC_CTYPE or LANG names one of the double-byte
// code sets (932, 936, 949, 950) or a test selects one.
bool IsLeadByte(unsigned char c);

// The lowest byte that code pages 932, 936, 949 and 950 take as the trail
// byte of a double-byte character. Every byte below it (the controls, the
// blank, '/', ':', '*', '?', '"', '<', '>' and the digits) is a character of
// its own, whatever precedes it.
constexpr unsigned char kLowestTrailByte = 0x40;

// Whether the bytes at `p` (a NUL-terminated text) start a double-byte
// character: a lead byte followed by a byte that can be a trail byte. A
// lead byte followed by anything else is one byte of its own, so that no
// '/' and no NUL is ever taken into a pair. Every place that steps over
// the characters of a text, in the engine and in the Linux body, uses this
// one rule, so that they agree on where a separator is.
inline bool StartsDoubleByteCharacter(const char *p) {
  return IsLeadByte(static_cast<unsigned char>(p[0])) &&
         static_cast<unsigned char>(p[1]) >= kLowestTrailByte;
}

// The length in bytes of a disk or partition opened as a file, for the
// handles whose GetFileSize does not give it: on Windows asked with
// IOCTL_DISK_GET_LENGTH_INFO. False when `file` is no such device; always
// false on Linux, where GetFileSize gives a block device's size itself.
bool QueryDeviceLength(HANDLE file, uint64_t &length);

// Tells the system that the `count` bytes of `file` from `offset` are to
// be read soon, so that it reads them from the device while the caller
// works on what it has: on Linux posix_fadvise(POSIX_FADV_WILLNEED), which
// queues the reads and returns. Nothing on Windows, whose cache manager
// reads ahead of a file read in order by itself. A hint only: it never
// fails and changes no read's result.
void WillRead(HANDLE file, uint64_t offset, uint64_t count);

// Whether code may use the processor's 256-bit vector instructions (AVX2):
// on Linux when the processor has them. Never on Windows, where the
// compiler of these builds (mingw-w64 GCC) does not align the stack to 32
// bytes for such vectors.
bool Has256BitVectors();

// Tests only: selects the active code page (0 restores the default).
// Returns false where the platform cannot change it (Windows).
bool SelectCodePageForTest(unsigned codePage);

// Fault seams, for tests. On Linux they act inside the file calls of this
// layer; on Windows they are unavailable and return false, and the tests that
// need them skip there. Paths are compared after mapping '\\' to '/'.
//   - reads that touch [begin, end) of the named file fail with
//     ERROR_CRC, as bad media does;
//   - writes to files whose path starts with `pathPrefix` fail with
//     ERROR_DISK_FULL once `budget` more bytes have been written through them;
//   - the next opens of the named path fail with `error`.
bool InjectUnreadableRange(const char *path, uint64_t begin, uint64_t end);
bool InjectDiskFull(const char *pathPrefix, uint64_t budget);
bool InjectOpenFailure(const char *path, uint32_t error);
void ClearInjectedFaults();
bool FaultSeamAvailable();

// The memory folder, for the fuzz targets (Linux; false on Windows): from
// this call on, the files and folders under `folder` (an absolute path,
// which need not exist on disk) live in this process's memory, and every
// file call of this layer on a path inside it acts there. It starts empty
// but for itself; a new call drops what the previous one held, and null
// drops the memory folder. Share modes and range locks are not enforced
// between handles of a memory file.
bool UseMemoryFolder(const char *folder);
// Calls `visit` for each file and folder directly inside `folder` of the
// memory folder, with its name, whether it is a folder and its size;
// false when `folder` is no folder of it.
bool ForEachMemoryEntry(const char *folder,
                        void (*visit)(const char *name, bool isFolder,
                                      uint64_t size, void *context),
                        void *context);

} // namespace zervo::platform
