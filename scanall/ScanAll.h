// Every scan of one source in one walk (see ScanAll.cpp).
#pragma once

#include <cstdint>

#include "classlib/CString.h"

class CFile64Ex;
class RecoverySession;

// Walks the positions once and tests each as a head of the live layout, a
// head of the engine's layout and an MBX record header, on one header
// read; under the thinned events the walk is split over the machine's
// cores (RunOptions::walkThreads). After the walk, the MBX records in
// position order, then the chains of the live layout, then those of the
// engine's layout. 1 when a message was found. Exceptions end the scan
// here and become error events.
int32_t ScanAll(RecoverySession &session, CFile64Ex &reader,
                const CString &outputFolder);
