// The engine's own exception: raised, as a heap pointer, when a text holds
// no number that fits in 32 bits. It has no message text of its own.
#pragma once

#include "classlib/CException.h"

class CZERVOException : public CException {
  DECLARE_DYNAMIC(CZERVOException)
public:
  enum { badNumber = 5 };

  explicit CZERVOException(int cause) : m_cause(cause) {}
  ~CZERVOException() override;

  int m_cause;
};
