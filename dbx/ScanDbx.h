// The DBX scan of one source (see ScanDbx.cpp).
#pragma once

#include <cstdint>

#include "classlib/CString.h"

class CFile64Ex;
class RecoverySession;

// Pass 1 tests every byte position as a chain head of the session's block
// layout and collects the true heads; pass 2 extracts each head's chain as
// one message into `outputFolder`. 1 when a head was found. Exceptions end
// the scan here and become error events.
int32_t ScanDbx(RecoverySession &session, CFile64Ex &reader,
                const CString &outputFolder);
