// The copy of a byte range of the source folder file into an output file:
// exactly the number of bytes asked for, with zeros for the part of the
// range that lies past the end of the source.
#pragma once

#include <cstdint>
#include <memory>

#include "classlib/CFile.h"
#include "values/ByteValue.h"

class CFile64Ex;

// One copy, in two passes over the range: a read pass and a write pass.
// Buffered mode reads the range into memory and writes it from there;
// streaming mode reads and discards the range, then reads it again from the
// source while writing, through a scratch buffer of the copier's own.
class RangeCopier {
public:
  static constexpr uint32_t kPieceSize = 4096;

  RangeCopier();
  virtual ~RangeCopier();

  RangeCopier(const RangeCopier &) = delete;
  RangeCopier &operator=(const RangeCopier &) = delete;

  // Chooses the mode of the copy that follows; streaming mode remembers
  // `source` for the write pass.
  void Start(BOOL buffered, CFile64Ex *source);
  // Reads `count` bytes from the source's position; returns how many the
  // source delivered. The source is left behind the last of them.
  uint32_t ReadPass(CFile64Ex &source, uint32_t count);
  // Writes the `count` bytes of the read pass to `output`, zeros for what
  // the source did not deliver. Streaming mode reads them again from
  // m_dwStart and puts the source back where the read pass left it.
  void WritePass(CFile &output);

  BOOL m_bBuffered;
  uint32_t m_dwStart; // streaming mode: where the range begins (low 32 bits)
  uint32_t m_dwCount;
  std::unique_ptr<ByteValue> m_pBuffer; // buffered mode: the range
  CFile64Ex *m_pSource;                 // streaming mode: the source

private:
  // Carries nothing from one piece to the next; one per copier, so that
  // copies on different threads never share it.
  BYTE m_scratch[kPieceSize];
};

// Copies `count` bytes from the source's current position to the output's,
// in streaming mode. The output receives exactly `count` bytes; the source
// ends at the start plus what it delivered. A failed write raises the
// output's CFileException; the source is then left where it stood.
void CopyRange(CFile64Ex &source, CFile &output, uint32_t count);

// Writes `count` bytes of `value` to `output`, in pieces of at most 512.
void WriteFill(CFile &output, uint32_t count, BYTE value);
