// The object root: run-time class records.
#include "classlib/CObject.h"

// The root record has no base class, so it ends every chain that IsDerivedFrom walks.
const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF,
                                             nullptr};

bool CRuntimeClass::IsDerivedFrom(const CRuntimeClass *base) const {
  // Compares record addresses along the base links, so a class counts as derived from itself.
  for (const CRuntimeClass *c = this; c != nullptr; c = c->m_pBaseClass)
    if (c == base)
      return true;
  return false;
}

const CRuntimeClass *CObject::GetRuntimeClass() const {
  return RUNTIME_CLASS(CObject);
}

void CObject::Serialize(CArchive &) {}

bool CObject::IsKindOf(const CRuntimeClass *cls) const {
  return GetRuntimeClass()->IsDerivedFrom(cls);
}
