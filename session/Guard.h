// The one shape of the engine's three exception catchers (the driver and
// the two scanners): a class-library exception (a memory shortage of the
// C++ run-time counts as the class library's memory exception) goes to
// `onLibrary` and is then deleted; anything else goes to `onOther`.
#pragma once

#include <new>

#include "classlib/CException.h"
#include "session/RecoverySession.h"

template <class Body, class OnLibrary, class OnOther>
void Guarded(Body &&body, OnLibrary &&onLibrary, OnOther &&onOther) {
  try {
    body();
  } catch (CException *e) {
    onLibrary(e);
    e->Delete();
  } catch (const std::bad_alloc &) {
    CMemoryException outOfMemory(FALSE);
    onLibrary(&outOfMemory);
  } catch (...) {
    onOther();
  }
}

// "Error 2: General error. %1" with the exception's own text.
void SendGeneralError(const RecoverySession &session, const CException *e);
// "Error 3: Unknown error."
void SendUnknownError(const RecoverySession &session);
