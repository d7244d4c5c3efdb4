// The class library's growable byte array: data pointer, size, capacity
// and growth step, all owned by the array.
#pragma once

#include <cstdint>

#include "classlib/CObject.h"
#include "platform/win32.h"

class CByteArray : public CObject {
  DECLARE_DYNAMIC(CByteArray)
public:
  CByteArray();
  ~CByteArray() override;

  CByteArray(const CByteArray &) = delete;
  CByteArray &operator=(const CByteArray &) = delete;

  intptr_t GetSize() const { return m_nSize; }
  BYTE *GetData() { return m_pData; }
  const BYTE *GetData() const { return m_pData; }

  // Sets the size; bytes added are zero. A size of 0 releases the storage.
  // `growBy` >= 0 sets the growth step (0: the array picks it). A negative
  // size, or one that memory cannot hold, raises the memory exception and
  // leaves the array as it was.
  void SetSize(intptr_t newSize, intptr_t growBy = -1);
  // Releases the capacity beyond the size.
  void FreeExtra();

  BYTE &operator[](intptr_t index) { return m_pData[index]; }
  // Appends one byte; returns its index.
  intptr_t Add(BYTE value);

protected:
  BYTE *m_pData;
  intptr_t m_nSize;
  intptr_t m_nMaxSize;
  intptr_t m_nGrowBy;
};
