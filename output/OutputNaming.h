// The engine's naming of output files: the subject read from a finished
// message file, the path chosen for it in the output folder, and the
// placing of the file there. One OutputNaming serves one run.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "classlib/CString.h"

// How many names PlaceOutputFile tries before it gives up.
constexpr int kPlaceOutputTries = 8;

class OutputNaming {
public:
  // The subject of the message file at `path`: the value of its first line
  // that holds "subject" in any case with a colon after the word; "Email n"
  // when there is none or the file cannot be read.
  CString GetSubject(const CString &path, uint32_t number);
  // A free path in `folder` for a message of this subject: the cleaned
  // subject with ".eml", numbered "(k)" when taken; the numbered name
  // "Email n.eml" when the subject names a device or cannot be created.
  CString MakeOutputPath(const CString &folder, const CString &subject,
                         uint32_t number);
  // Whether a file can be created at `path` without touching one that is
  // there (see OutputNaming.cpp).
  BOOL CanCreateFile(const CString &path);
  // The path MakeUniquePath finds for `path`, its search started where the
  // last one for the same path ended.
  CString UniquePath(const CString &path);

  // Copies the message file `tempPath` to `path`, the path that
  // MakeOutputPath chose for it, without ever replacing a file. When a file
  // of that name has appeared since the name was chosen, the name is chosen
  // again by the same rules (MakeOutputPath with `folder`, `subject` and
  // `number`), which now see that file, up to kPlaceOutputTries names in
  // all. On return `path` holds the path of the copy, or the last path
  // tried. TRUE when the copy was made; FALSE when it failed for any other
  // reason or every name tried was taken. The temporary file is left in
  // place: the caller deletes it.
  BOOL PlaceOutputFile(const CString &tempPath, const CString &folder,
                       const CString &subject, uint32_t number, CString &path);

private:
  // Per path that MakeOutputPath searched a free name for: the number of
  // the name it found (0 for the path itself). That name and those before
  // it stay taken while the run only adds files to the output folder, so
  // the next search for the path starts there instead of at the path.
  std::unordered_map<std::string, uint32_t> m_namesTaken;
};
