// The object root of the class library: run-time class records and the
// virtual interface every class-library object carries.
#pragma once

class CArchive; // serialisation is never used; Serialize takes one by name

struct CRuntimeClass {
  const char *m_lpszClassName;
  int m_nObjectSize;
  unsigned m_wSchema; // 0xFFFF: not serialisable
  const CRuntimeClass *m_pBaseClass;

  bool IsDerivedFrom(const CRuntimeClass *base) const;
};

class CObject {
public:
  static const CRuntimeClass classCObject;
  virtual const CRuntimeClass *GetRuntimeClass() const;
  virtual ~CObject() = default;
  virtual void Serialize(CArchive &archive);

  bool IsKindOf(const CRuntimeClass *cls) const;

protected:
  CObject() = default;
  CObject(const CObject &) = default;
  CObject &operator=(const CObject &) = default;
};

#define RUNTIME_CLASS(name) (&name::class##name)

#define DECLARE_DYNAMIC(name)                                                  \
public:                                                                        \
  static const CRuntimeClass class##name;                                      \
  const CRuntimeClass *GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(name, base)                                          \
  const CRuntimeClass name::class##name = {#name, sizeof(name), 0xFFFF,        \
                                           RUNTIME_CLASS(base)};               \
  const CRuntimeClass *name::GetRuntimeClass() const {                         \
    return RUNTIME_CLASS(name);                                                \
  }
