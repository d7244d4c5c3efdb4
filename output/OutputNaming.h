// Placing a finished message file in the output folder under the name that
// the naming rules of RecoverySession::MakeOutputPath give it.
#pragma once

#include <cstdint>

#include "classlib/CString.h"

class RecoverySession;

// How many names PlaceOutputFile tries before it gives up.
constexpr int kPlaceOutputTries = 8;

// Copies the message file `tempPath` to `path`, the path that MakeOutputPath
// chose for it, without ever replacing a file. When a file of that name has
// appeared since the name was chosen, the name is chosen again by the same
// rules (MakeOutputPath with `folder`, `subject` and `number`), which now see
// that file, up to kPlaceOutputTries names in all. On return `path` holds
// the path of the copy, or the last path tried. TRUE when the copy was made;
// FALSE when it failed for any other reason or every name tried was taken.
// The temporary file is left in place: the caller deletes it.
BOOL PlaceOutputFile(RecoverySession &session, const CString &tempPath,
                     const CString &folder, const CString &subject,
                     uint32_t number, CString &path);
