// A raw field value as a run of bytes (see ByteValue.h).
#include "values/ByteValue.h"

#include <cstring>

#include "values/CZERVOException.h"

namespace {

// The value of `c` as a digit, or 36 when it is none.
int DigitValue(char c) {
  // Anything that is no letter or decimal digit, the terminating null included, gives 36, which is
  // not below any base up to 36, so a digit loop stops there.
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z')
    return c - 'A' + 10;
  return 36;
}

bool IsHexDigit(char c) { return DigitValue(c) < 16; }

// Space plus 0x09 to 0x0D: tab, line feed, vertical tab, form feed and carriage return.
bool IsBlank(char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

[[noreturn]] void ThrowBadNumber() {
  // Thrown as a heap pointer; whoever catches it must call Delete.
  throw new CZERVOException(CZERVOException::badNumber);
}

} // namespace

ByteValue::~ByteValue() = default;

BOOL ByteValue::Equals(const ByteValue &other) const {
  // The size check comes before memcmp, so memcmp never reads past the shorter value.
  if (!HasData() || !other.HasData() || GetSize() != other.GetSize())
    return FALSE;
  return std::memcmp(GetData(), other.GetData(),
                     static_cast<size_t>(GetSize())) == 0;
}

BOOL ByteValue::HasData() const {
  return GetSize() > 0 && GetData() != nullptr;
}

BOOL ByteValue::IsAllZero() const {
  for (intptr_t i = 0; i < GetSize(); ++i)
    if (m_pData[i] != 0)
      return FALSE;
  return TRUE;
}

BOOL ByteValue::ToUInt32(uint32_t *result, BOOL frontLittleEndian) const {
  if (!HasData())
    return FALSE;
  // At most 4 bytes are read. With 12 34 the front loop goes i=1 then i=0, giving 0x34 and then
  // 0x3412.
  intptr_t n = GetSize() < 4 ? GetSize() : 4;
  uint32_t value = 0;
  if (frontLittleEndian) {
    for (intptr_t i = n - 1; i >= 0; --i)
      value = (value << 8) | m_pData[i];
  } else {
    // The back layout starts n bytes before the end: for 5 bytes it reads indices 1 to 4.
    for (intptr_t i = GetSize() - n; i < GetSize(); ++i)
      value = (value << 8) | m_pData[i];
  }
  *result = value;
  return TRUE;
}

BOOL ByteValue::FromUInt32(uint32_t value, BOOL frontLittleEndian) {
  if (!HasData())
    return FALSE;
  // Every byte is zeroed first, so bytes beyond the low four end up 0; the size stays as it was.
  std::memset(m_pData, 0, static_cast<size_t>(GetSize()));
  intptr_t n = GetSize() < 4 ? GetSize() : 4;
  for (intptr_t k = 0; k < n; ++k) {
    // Byte k holds bits 8k to 8k+7: with 0x11223344 and size 2, front gives 44 33 and back writes
    // 0x44 at the last index, giving 33 44.
    BYTE b = static_cast<BYTE>(value >> (8 * k));
    if (frontLittleEndian)
      m_pData[k] = b;
    else
      m_pData[GetSize() - 1 - k] = b;
  }
  return TRUE;
}

CString ByteValue::ToText() const {
  if (!HasData())
    return CString();
  const void *zero = std::memchr(m_pData, 0, static_cast<size_t>(GetSize()));
  // n is the offset of the first zero byte, or the whole size when there is none.
  intptr_t n = zero ? static_cast<const BYTE *>(zero) - m_pData : GetSize();
  return CString(reinterpret_cast<const char *>(m_pData), static_cast<int>(n));
}

CString ByteValue::ToHexNotation() const {
  CString text;
  CString group;
  for (intptr_t i = 0; i < GetSize(); ++i) {
    group.Format("\\x%02x", static_cast<unsigned>(m_pData[i]));
    text += group;
  }
  return text;
}

int ByteValue::FromHexNotation(const CString &text) {
  // Clears old content; an exception later leaves the bytes added up to that point.
  SetSize(0);
  const int length = text.GetLength();
  int i = text.Find("\\x");
  while (i >= 0) {
    // The "0x" prefix makes a group without digits reach ParseUnsigned as "0x" alone, which raises
    // badNumber. With "\x123" the text becomes "0x123", and & 0xFF keeps 0x23.
    CString digits("0x");
    i += 2;
    while (i < length && IsHexDigit(text.GetAt(i)))
      digits += text.GetAt(i++);
    Add(static_cast<BYTE>(ParseUnsigned(digits, 16) & 0xFF));
    // i - 1 is the group's last digit, never a backslash: the search goes on
    // from the first character after the group.
    i = text.Find("\\x", i - 1);
  }
  return static_cast<int>(GetSize());
}

uint32_t ParseUnsigned(const CString &text, int base) {
  if (base < 0 || base == 1 || base > 36)
    ThrowBadNumber();
  const char *p = text.GetString();
  while (IsBlank(*p))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = (*p++ == '-');
  // Base 0 looks at the prefix: "0x10" gives 16, "010" gives 8, and "0" alone picks 8 and still
  // reads its single digit as 0.
  if (base == 0) {
    if (p[0] != '0')
      base = 10;
    else if (p[1] == 'x' || p[1] == 'X')
      base = 16;
    else
      base = 8;
  }
  // The "0x" is skipped also when base 16 was passed in, so "0x1F" and "1F" both give 0x1F.
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
    p += 2;

  uint64_t value = 0;
  bool anyDigit = false;
  for (; DigitValue(*p) < base; ++p) {
    anyDigit = true;
    value = value * static_cast<unsigned>(base) +
            static_cast<unsigned>(DigitValue(*p));
    // Checking after every digit keeps the 64-bit value from overflowing: it is at most 0xFFFFFFFF
    // before it is multiplied by 36 or less. Leading zeros keep it at 0, so they never trip the
    // check.
    if (value > 0xFFFFFFFFu)
      ThrowBadNumber();
  }
  if (!anyDigit)
    ThrowBadNumber();
  uint32_t result = static_cast<uint32_t>(value);
  // Negation wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
  return negative ? 0u - result : result;
}
