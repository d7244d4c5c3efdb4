// The engine's own exception (see CZERVOException.h).
#include "values/CZERVOException.h"

IMPLEMENT_DYNAMIC(CZERVOException, CException)

CZERVOException::~CZERVOException() = default;
