// The recovery driver's run on one source (see RecoverFile.cpp).
#pragma once

#include <cstdint>

#include "classlib/CString.h"

class RecoverySession;

// Opens the source, sends the run's opening events, runs the scanner that
// the source's extension chooses and ends with progress 100. 1 when the
// scanner found a message. Nothing is raised past it.
int32_t RecoverFile(RecoverySession &session, const CString &source,
                    uint32_t reserved1, uint32_t reserved2,
                    const CString &outputFolder);
