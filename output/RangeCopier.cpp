// The copy of a byte range of the source (see RangeCopier.h).
#include "output/RangeCopier.h"

#include <cstring>
#include <new>

#include "io/CFile64Ex.h"

namespace {
constexpr uint32_t kFillPieceSize = 512;
}

RangeCopier::RangeCopier()
    : m_bBuffered(TRUE), m_dwStart(0), m_dwCount(0), m_pSource(nullptr) {}

RangeCopier::~RangeCopier() = default;

void RangeCopier::Start(BOOL buffered, CFile64Ex *source) {
  m_bBuffered = buffered;
  m_dwStart = 0;
  m_dwCount = 0;
  if (buffered) {
    if (!m_pBuffer) {
      m_pBuffer.reset(new (std::nothrow) ByteValue);
      if (!m_pBuffer)
        AfxThrowMemoryException();
    }
    m_pBuffer->SetSize(0);
  } else {
    m_pBuffer.reset();
    m_pSource = source;
  }
}

uint32_t RangeCopier::ReadPass(CFile64Ex &source, uint32_t count) {
  m_dwCount = count;
  if (m_bBuffered)
    m_pBuffer->SetSize(static_cast<intptr_t>(count));
  if (count == 0)
    return 0;

  if (m_bBuffered) {
    BYTE *data = m_pBuffer->GetData();
    uint32_t got = source.Read(data, count);
    if (got < count)
      std::memset(data + got, 0, count - got);
    m_pBuffer->FreeExtra();
    return got;
  }

  uint32_t remaining = count;
  for (;;) {
    uint32_t piece = remaining < kPieceSize ? remaining : kPieceSize;
    uint32_t got = source.Read(m_scratch, piece);
    remaining -= got;
    if (got < piece || remaining == 0)
      break;
  }
  return count - remaining;
}

void RangeCopier::WritePass(CFile &output) {
  if (m_dwCount == 0)
    return;

  if (m_bBuffered) {
    output.Write(m_pBuffer->GetData(), static_cast<UINT>(m_pBuffer->GetSize()));
    return;
  }

  const uint32_t resume = static_cast<uint32_t>(m_pSource->GetPosition());
  m_pSource->Seek(static_cast<int64_t>(m_dwStart), CFile64::begin);
  uint32_t remaining = m_dwCount;
  for (;;) {
    uint32_t piece = remaining < kPieceSize ? remaining : kPieceSize;
    uint32_t got = m_pSource->Read(m_scratch, piece);
    if (got != 0)
      output.Write(m_scratch, got);
    remaining -= got;
    if (got < piece) {
      WriteFill(output, remaining, 0);
      break;
    }
    if (remaining == 0)
      break;
  }
  m_pSource->Seek(static_cast<int64_t>(resume), CFile64::begin);
}

void CopyRange(CFile64Ex &source, CFile &output, uint32_t count) {
  RangeCopier copier;
  copier.Start(FALSE, &source);
  copier.m_dwStart = static_cast<uint32_t>(source.GetPosition());
  copier.ReadPass(source, count);
  copier.WritePass(output);
}

void WriteFill(CFile &output, uint32_t count, BYTE value) {
  if (count == 0)
    return;
  std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[kFillPieceSize]);
  if (!buffer)
    AfxThrowMemoryException();
  std::memset(buffer.get(), value, kFillPieceSize);
  while (count != 0) {
    uint32_t piece = count < kFillPieceSize ? count : kFillPieceSize;
    output.Write(buffer.get(), piece);
    count -= piece;
  }
}
