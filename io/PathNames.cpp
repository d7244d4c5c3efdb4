// Path routines (see PathNames.h).
#include "io/PathNames.h"

#include <cstdint>

#include "classlib/CFileFind.h"

namespace {

int Max(int a, int b) { return a > b ? a : b; }

// The position of the last dot, backslash or colon; -1 when there is none.
int LastNameSeparatorOrDot(const CString &path) {
  return Max(path.ReverseFind('.'),
             Max(path.ReverseFind('\\'), path.ReverseFind(':')));
}

// Whether the last character of `text` is a lead byte with nothing behind
// it. The characters are walked from the front: a lead byte at the end may
// also be the trail byte of the character before it.
bool EndsInLoneLeadByte(const CString &text) {
  const char *s = text.GetString();
  const int length = text.GetLength();
  int last = 0;
  for (int i = 0; i < length; i += CharLength(s + i))
    last = i;
  return length > 0 && last == length - 1 &&
         zervo::platform::IsLeadByte(static_cast<unsigned char>(s[last]));
}

} // namespace

CString GetFileExtension(const CString &path) {
  int p = LastNameSeparatorOrDot(path);
  if (p < 0 || path.GetAt(p) != '.')
    return CString();
  return path.Mid(p);
}

CString GetFileStem(const CString &path) {
  int p = LastNameSeparatorOrDot(path);
  if (p < 0 || path.GetAt(p) != '.')
    return path;
  return path.Left(p);
}

CString EnsureTrailingBackslash(const CString &folder) {
  const int length = folder.GetLength();
  if (length > 0 && folder.ReverseFind('\\') == length - 1)
    return folder;
  if (EndsInLoneLeadByte(folder))
    return folder + "/";
  return folder + "\\";
}

CString SanitizeFileName(const CString &name) {
  CString result = name;
  for (char c : {'\\', '/', ':', '*', '?', '"', '<', '>', '|'})
    result.Replace(c, '_');
  return result;
}

CString MakeUniquePath(const CString &path, uint32_t &taken) {
  CFileFind finder;
  if (taken == 0) {
    if (!finder.FindFile(path))
      return path;
    taken = 1;
  }
  const CString stem = GetFileStem(path);
  const CString extension = GetFileExtension(path);
  CString suffix;
  for (;; ++taken) {
    suffix.Format("(%lu)", static_cast<unsigned long>(taken));
    CString candidate = stem + suffix + extension;
    if (!finder.FindFile(candidate))
      return candidate;
  }
}

CString GetFileNamePart(const CString &path) {
  int p = Max(path.ReverseFind('\\'),
              Max(path.ReverseFind('/'), path.ReverseFind(':')));
  return path.Mid(p + 1);
}

BOOL IsReservedDeviceName(const CString &name) {
  int dot = name.Find('.');
  CString base = dot < 0 ? name : name.Left(dot);
  base.TrimRight();
  base.MakeUpper();
  for (const char *device : {"CON", "PRN", "AUX", "NUL"})
    if (base == device)
      return TRUE;
  if (base.GetLength() == 4 && base.GetAt(3) >= '1' && base.GetAt(3) <= '9') {
    CString prefix = base.Left(3);
    if (prefix == "COM" || prefix == "LPT")
      return TRUE;
  }
  return FALSE;
}
