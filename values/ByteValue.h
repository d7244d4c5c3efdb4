// A raw field value as a run of bytes, with conversions to and from a
// 32-bit unsigned integer in two byte layouts, to text, and to and from the
// notation that writes every byte as "\x" and two hex digits.
#pragma once

#include <cstdint>

#include "classlib/CByteArray.h"
#include "classlib/CString.h"

// Its run-time class is that of CByteArray.
class ByteValue : public CByteArray {
public:
  ByteValue() = default;
  ~ByteValue() override;

  // TRUE when both values have data and the same bytes; two empty values
  // are not equal.
  virtual BOOL Equals(const ByteValue &other) const;
  // TRUE when the size is above 0 and the data pointer is set.
  virtual BOOL HasData() const;
  // TRUE when the value is empty or every byte is 0.
  virtual BOOL IsAllZero() const;
  // The first (at most) 4 bytes read little-endian when `frontLittleEndian`,
  // else the last (at most) 4 bytes read big-endian. FALSE, with `result`
  // untouched, when the value has no data.
  virtual BOOL ToUInt32(uint32_t *result, BOOL frontLittleEndian) const;
  // Zeroes the value and stores the low bytes of `value` into its first
  // (at most) 4 bytes little-endian, or its last (at most) 4 bytes
  // big-endian. The size never changes; FALSE when the value has no data.
  virtual BOOL FromUInt32(uint32_t value, BOOL frontLittleEndian);
  // The bytes up to the first zero byte, one character each.
  virtual CString ToText() const;
  // "\x%02x" for every byte: lower-case digits.
  virtual CString ToHexNotation() const;
  // Replaces the value with one byte for every "\x" in `text`: the low byte
  // of the run of hex digits after it, read as one number; other characters
  // are skipped. Returns the new size. A "\x" without a digit, or a run
  // whose value does not fit in 32 bits, raises CZERVOException(5); the
  // bytes added before stay. The search for "\x" steps over double-byte
  // characters.
  virtual int FromHexNotation(const CString &text);
};

// The number at the start of `text` in `base`, with the rules of the C
// library's strtoul as the Windows run-time applies them: leading blanks
// skipped, a sign allowed ('-' negates modulo 2^32), base 16 skips a "0x" or
// "0X", base 0 picks 16, 8 or 10 from the prefix. Raises CZERVOException(5)
// when no digit follows (also after a "0x"), when the magnitude does not fit
// in 32 bits, or when the base is not 0 or 2 to 36.
uint32_t ParseUnsigned(const CString &text, int base);
