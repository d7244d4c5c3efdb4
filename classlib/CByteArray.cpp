// The class library's growable byte array (see CByteArray.h).
#include "classlib/CByteArray.h"

#include <cstring>
#include <new>

#include "classlib/CException.h"

IMPLEMENT_DYNAMIC(CByteArray, CObject)

CByteArray::CByteArray()
    : m_pData(nullptr), m_nSize(0), m_nMaxSize(0), m_nGrowBy(0) {}

CByteArray::~CByteArray() { delete[] m_pData; }

void CByteArray::SetSize(intptr_t newSize, intptr_t growBy) {
  if (newSize < 0)
    AfxThrowMemoryException();
  if (growBy >= 0)
    m_nGrowBy = growBy;

  if (newSize == 0) {
    delete[] m_pData;
    m_pData = nullptr;
    m_nSize = m_nMaxSize = 0;
    return;
  }
  if (newSize <= m_nMaxSize) {
    if (newSize > m_nSize)
      std::memset(m_pData + m_nSize, 0, static_cast<size_t>(newSize - m_nSize));
    m_nSize = newSize;
    return;
  }

  // Grow by at least the step, so that a run of Add calls does not copy the
  // array each time; the step defaults to an eighth of the size, from 4 to
  // 1024 bytes.
  intptr_t step = m_nGrowBy;
  if (step == 0) {
    step = m_nSize / 8;
    step = step < 4 ? 4 : (step > 1024 ? 1024 : step);
  }
  intptr_t capacity = m_nMaxSize + step;
  if (capacity < newSize || capacity < m_nMaxSize)
    capacity = newSize;
  BYTE *data = new (std::nothrow) BYTE[static_cast<size_t>(capacity)];
  if (data == nullptr)
    AfxThrowMemoryException();
  if (m_nSize > 0)
    std::memcpy(data, m_pData, static_cast<size_t>(m_nSize));
  std::memset(data + m_nSize, 0, static_cast<size_t>(newSize - m_nSize));
  delete[] m_pData;
  m_pData = data;
  m_nSize = newSize;
  m_nMaxSize = capacity;
}

void CByteArray::FreeExtra() {
  if (m_nSize == m_nMaxSize)
    return;
  BYTE *data = nullptr;
  if (m_nSize > 0) {
    data = new (std::nothrow) BYTE[static_cast<size_t>(m_nSize)];
    if (data == nullptr)
      AfxThrowMemoryException();
    std::memcpy(data, m_pData, static_cast<size_t>(m_nSize));
  }
  delete[] m_pData;
  m_pData = data;
  m_nMaxSize = m_nSize;
}

intptr_t CByteArray::Add(BYTE value) {
  intptr_t index = m_nSize;
  SetSize(index + 1);
  m_pData[index] = value;
  return index;
}
