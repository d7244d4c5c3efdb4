// Shared by the file-handle and cached-reader tests: catching the class
// library's exceptions, the byte pattern of test files, sparse large files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "classlib/CException.h"
#include "io/CFile64.h"

namespace zt {

struct ExceptionDeleter {
  void operator()(CException *e) const { e->Delete(); }
};
template <class E> using Caught = std::unique_ptr<E, ExceptionDeleter>;

// Runs `f` and returns the exception of type E that it raised (null when
// it raised none). A class-library exception of another type fails the test.
template <class E, class F> Caught<E> CatchRaised(F &&f) {
  try {
    f();
  } catch (E *e) {
    return Caught<E>(e);
  } catch (CException *e) {
    ADD_FAILURE() << "raised " << e->GetRuntimeClass()->m_lpszClassName;
    e->Delete();
  }
  return Caught<E>();
}

// Byte `i` of every test file: never 0, so zero-filled bytes show, and
// with a period of 251 so that a byte read from the wrong place shows too.
inline uint8_t PatternByte(uint64_t i) {
  return static_cast<uint8_t>(1 + i % 251);
}

inline std::string Pattern(uint64_t begin, uint64_t count) {
  std::string bytes(count, '\0');
  for (uint64_t i = 0; i < count; ++i)
    bytes[i] = static_cast<char>(PatternByte(begin + i));
  return bytes;
}

// A sparse file of `length` bytes (made by seeking and setting the end
// through CFile64), with `marker` written at `markerAt`.
inline void MakeSparseFile(const std::string &path, uint64_t length,
                           uint64_t markerAt, const std::string &marker) {
  CFile64 file;
  ASSERT_TRUE(
      file.Open(path.c_str(), CFile64::modeCreate | CFile64::modeReadWrite));
  file.SetLength(length);
  file.Seek(static_cast<int64_t>(markerAt), CFile64::begin);
  file.Write(marker.data(), static_cast<UINT>(marker.size()));
  file.Close();
}

} // namespace zt
