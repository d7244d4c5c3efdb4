// The MBX scan of one source (see ScanMbx.cpp).
#pragma once

#include <cstdint>

#include "classlib/CString.h"

class CFile64Ex;
class RecoverySession;

// Tests every byte offset for a record header; every accepted header
// becomes one message in `outputFolder` at once, numbered in file order.
// 1 when a record was found. Exceptions end the scan here and become
// events.
int32_t ScanMbx(RecoverySession &session, CFile64Ex &reader,
                const CString &outputFolder);
