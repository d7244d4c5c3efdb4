// Writing a fuzz input as a source file (see SourceFile.h).
#include "SourceFile.h"

#include "platform/win32.h"

bool WriteSourceFile(const std::string &path, const uint8_t *data,
                     size_t size) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  DWORD put = 0;
  const bool written =
      size == 0 ||
      (WriteFile(h, data, static_cast<DWORD>(size), &put, nullptr) &&
       put == size);
  CloseHandle(h);
  return written;
}
