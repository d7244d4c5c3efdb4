// How the host reaches the engine's entry: linked in (native build) or
// loaded from ZERVO.dll by ordinal 1 (Windows build).
#pragma once

#include "zervo/zervo.h"

// The entry, or null when it cannot be had.
ZervoRecoverFn LoadZervoEntry();
// Makes a folder (its parent exists); true when it exists afterwards.
bool MakeFolder(const char *path);
