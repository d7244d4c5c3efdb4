// The temporary files that hold each message while it is being extracted.
#pragma once

#include "classlib/CString.h"

// The system's folder for temporary files, as GetTempPathA gives it; empty
// when GetTempPathA fails or the folder does not fit in MAX_PATH characters.
CString GetTempFolder();

// Creates a new, empty file with a unique name that begins with "QTX" in the
// temporary folder and returns its full path; an empty path when the system
// cannot create one. The caller deletes the file.
CString CreateTempFile();
