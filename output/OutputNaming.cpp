// Subject extraction and the naming of output files (see OutputNaming.h).
#include "output/OutputNaming.h"

#include "classlib/CStdioFile.h"
#include "io/PathNames.h"
#include "platform/win32.h"
#include "resources/StringIds.h"

namespace {

constexpr int kSubjectWordLength = 7; // "subject"

// String 8, "Email %lu", with the message number.
CString NumberedName(uint32_t number) {
  CString name;
  name.FormatId(IDS_EMAIL_NAME, static_cast<unsigned long>(number));
  return name;
}

} // namespace

// The value of the first line that holds "subject" in any case with a colon
// somewhere after the word; header and body lines alike. The colon search
// starts right after the word, so "Subject: Re: x" gives "Re: x" and
// "X-Subject-Info: abc" gives "abc".
CString OutputNaming::GetSubject(const CString &path, uint32_t number) {
  CString result;
  CStdioFile file;
  if (file.Open(path,
                CFile::modeRead | CFile::shareDenyWrite | CFile::typeText)) {
    try {
      CString line;
      while (file.ReadString(line)) {
        CString lower = line;
        lower.MakeLower();
        int word = lower.Find("subject");
        if (word < 0)
          continue;
        int afterWord = word + kSubjectWordLength;
        if (afterWord >= line.GetLength())
          continue;
        int colon = line.Find(':', afterWord);
        if (colon < 0)
          continue;
        result = line.Mid(colon + 1);
        result.TrimLeft();
        result.TrimRight();
        break;
      }
    } catch (CException *e) {
      e->Delete();
    } catch (...) {
    }
    file.Abort();
  }
  if (result.IsEmpty())
    result = NumberedName(number);
  return result;
}

CString OutputNaming::UniquePath(const CString &path) {
  uint32_t &taken = m_namesTaken[std::string(path.GetString())];
  return MakeUniquePath(path, taken);
}

// A subject that names a device goes straight to the numbered name: Windows
// may report the device as an existing file, and a counter would then turn
// it into a name that no longer names the device ("CON(1).eml").
CString OutputNaming::MakeOutputPath(const CString &folder,
                                     const CString &subject, uint32_t number) {
  const CString base = EnsureTrailingBackslash(folder);
  const CString name = SanitizeFileName(subject) + ".eml";
  if (!IsReservedDeviceName(name)) {
    CString path = UniquePath(base + name);
    if (CanCreateFile(path))
      return path;
  }
  return UniquePath(base + NumberedName(number) + ".eml");
}

// Creates the file exclusively (CREATE_NEW, which on Linux does not follow a
// final symbolic link) and deletes it again, so that the probe can neither
// empty nor remove a file that was there before. A name that Windows takes
// for a device fails on every build, so that a message gets the same name
// on every build and its file can be opened on Windows.
BOOL OutputNaming::CanCreateFile(const CString &path) {
  if (IsReservedDeviceName(GetFileNamePart(path)))
    return FALSE;
  HANDLE probe = ::CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE)
    return FALSE;
  ::CloseHandle(probe);
  ::DeleteFileA(path);
  return TRUE;
}

BOOL OutputNaming::PlaceOutputFile(const CString &tempPath,
                                   const CString &folder,
                                   const CString &subject, uint32_t number,
                                   CString &path) {
  for (int attempt = 1;; ++attempt) {
    if (::CopyFileA(tempPath, path, TRUE))
      return TRUE;
    DWORD error = ::GetLastError();
    bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    if (!taken || attempt == kPlaceOutputTries)
      return FALSE;
    path = MakeOutputPath(folder, subject, number);
  }
}
